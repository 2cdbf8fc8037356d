#include "platform/metafile.h"

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "platform/bitmap.h"
#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/metafile/player.h"
#include "platform/metafile/text.h"

namespace platform {

namespace {

using Bytes = std::span<const std::uint8_t>;

[[noreturn]] void Invalid(const std::string& why) { throw InvalidGraphicError("Metafile is not valid: " + why); }

// Fields at offsets the caller has checked against the size.
std::uint16_t Le16(Bytes b, std::size_t at) { return GetLe16(b.data() + at); }
std::uint32_t Le32(Bytes b, std::size_t at) { return GetLe32(b.data() + at); }
std::int32_t LeI32(Bytes b, std::size_t at) { return GetLeI32(b.data() + at); }
std::int16_t LeI16(Bytes b, std::size_t at) { return GetLeI16(b.data() + at); }

constexpr std::uint32_t kEmfSignature = 0x464D4520;  // " EMF"
constexpr std::size_t kPlaceableSize = 22;
constexpr std::size_t kWmfHeaderSize = 18;
constexpr std::size_t kEmfMinHeader = 88;  // up to and including szlMillimeters
constexpr std::int64_t kScreenDpi = 96;
constexpr std::int64_t kHundredthMmPerInch = 2540;

/// a · b / c rounded to nearest, halves away from zero (Windows' MulDiv).
std::int64_t MulDiv(std::int64_t a, std::int64_t b, std::int64_t c) {
  const std::int64_t p = a * b;
  const std::int64_t q = (std::llabs(p) * 2 + std::llabs(c)) / (std::llabs(c) * 2);
  return (p < 0) != (c < 0) ? -q : q;
}

int ToInt(std::int64_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : int(v); }

/// Whether the 18 bytes at `at` of `d` (checked to lie in it) are a META_HEADER: type 1
/// (memory) or 2 (disk), 9 words long, version 1.0 or 3.0.
bool PlainWmfHeader(Bytes d, std::size_t at) {
  const std::uint16_t type = Le16(d, at);
  const std::uint16_t words = Le16(d, at + 2);
  const std::uint16_t version = Le16(d, at + 4);
  return (type == 1 || type == 2) && words == 9 && (version == 0x100 || version == 0x300);
}

/// What the header of a metafile says: its natural size and how many of its bytes hold
/// it. `d` holds the first bytes of a file of `file_size` bytes, at least the header's.
struct Header {
  int width = 0;
  int height = 0;
  bool enhanced = false;
  std::uint64_t length = 0;  // the bytes the records lie in
};

/// Reads the header from `d`, the first bytes of a file of `file_size` bytes: an
/// InvalidGraphicError when it is not a metafile's, a HeadTooShort when it does not lie
/// in `d` (only when `d` is shorter than the file).
struct HeadTooShort {};

Header ReadHeader(Bytes d, std::uint64_t file_size) {
  const bool whole = d.size() >= file_size;
  auto need = [&](std::size_t n) {
    if (d.size() < n && !whole) throw HeadTooShort{};
    return d.size() >= n;
  };
  Header h;
  if (need(kEmfMinHeader) && Le32(d, 0) == 1 && Le32(d, 40) == kEmfSignature) {
    // ENHMETAHEADER: rclBounds (device pixels) at 8, rclFrame (0.01 mm) at 24, both
    // inclusive rectangles.
    const std::uint32_t header_size = Le32(d, 4);
    const std::uint32_t total = Le32(d, 48);
    if (header_size < kEmfMinHeader || header_size > file_size)
      Invalid("EMF header size " + std::to_string(header_size));
    if (total < header_size) Invalid("EMF length " + std::to_string(total) + " does not match the file");
    const std::int64_t frame_w = std::int64_t(LeI32(d, 32)) - LeI32(d, 24);
    const std::int64_t frame_h = std::int64_t(LeI32(d, 36)) - LeI32(d, 28);
    std::int64_t w = 0, hh = 0;
    if (frame_w > 0 && frame_h > 0) {
      w = MulDiv(frame_w, kScreenDpi, kHundredthMmPerInch);
      hh = MulDiv(frame_h, kScreenDpi, kHundredthMmPerInch);
    } else {
      w = std::max<std::int64_t>(0, std::int64_t(LeI32(d, 16)) - LeI32(d, 8) + 1);
      hh = std::max<std::int64_t>(0, std::int64_t(LeI32(d, 20)) - LeI32(d, 12) + 1);
    }
    h.width = ToInt(w);
    h.height = ToInt(hh);
    h.enhanced = true;
    // A length past the end of the file: the records it holds are played (the players stop
    // at a record that does not fit).
    h.length = std::min<std::uint64_t>(total, file_size);
    return h;
  }
  if (need(kWmfHeaderSize) && d.size() >= 4 && Le32(d, 0) != metafile::kPlaceableWmfKey && PlainWmfHeader(d, 0)) {
    const metafile::WmfFrame f = metafile::PlainWmfFrame(d, file_size);
    if (!f.complete && !whole) throw HeadTooShort{};
    h.width = ToInt(MulDiv(std::llabs(std::int64_t(f.right) - f.left), kScreenDpi, f.units_per_inch));
    h.height = ToInt(MulDiv(std::llabs(std::int64_t(f.bottom) - f.top), kScreenDpi, f.units_per_inch));
    h.enhanced = false;
    h.length = file_size;
    return h;
  }
  if (!need(4) || Le32(d, 0) != metafile::kPlaceableWmfKey) Invalid("neither a WMF nor an EMF");
  if (!need(kPlaceableSize + kWmfHeaderSize)) Invalid("the WMF header is cut short");
  std::uint16_t checksum = 0;
  for (std::size_t i = 0; i < 10; ++i) checksum ^= Le16(d, 2 * i);
  if (checksum != Le16(d, 20)) Invalid("the placeable header's checksum is wrong");
  const std::int64_t inch = Le16(d, 14);
  if (inch == 0) Invalid("zero units per inch");
  // META_HEADER after the placeable header: type 1 (memory) or 2 (disk), 9 words long.
  if (!PlainWmfHeader(d, kPlaceableSize)) Invalid("bad WMF header");
  // Bounding box in metafile units, `inch` of them per inch, shown at 96 dpi.
  const std::int64_t box_w = std::llabs(std::int64_t(LeI16(d, 10)) - LeI16(d, 6));
  const std::int64_t box_h = std::llabs(std::int64_t(LeI16(d, 12)) - LeI16(d, 8));
  h.width = ToInt(MulDiv(box_w, kScreenDpi, inch));
  h.height = ToInt(MulDiv(box_h, kScreenDpi, inch));
  h.enhanced = false;
  h.length = file_size;
  return h;
}

}  // namespace

void TMetafile::LoadFromBytes(const std::vector<std::uint8_t>& bytes) {
  const Header h = ReadHeader(bytes, bytes.size());
  width_ = h.width;
  height_ = h.height;
  enhanced_ = h.enhanced;
  data_ = std::make_shared<const std::vector<std::uint8_t>>(bytes.begin(), bytes.begin() + std::ptrdiff_t(h.length));
}

void TMetafile::LoadFromFile(const std::filesystem::path& path) { LoadFromBytes(ReadWholeFile(path)); }

Raster TMetafile::Render() const { return RenderAt(width_, height_, metafile::ApplicationFonts()); }

Raster TMetafile::RenderPart(int width, int height, int left, int top, int cols, int rows,
                             const metafile::Fonts* fonts) const {
  Raster r;
  if (Empty() || !data_ || width <= 0 || height <= 0) return r;
  const int x0 = std::clamp(left, 0, width), y0 = std::clamp(top, 0, height);
  const int x1 = int(std::clamp<std::int64_t>(std::int64_t(left) + std::max(cols, 0), x0, width));
  const int y1 = int(std::clamp<std::int64_t>(std::int64_t(top) + std::max(rows, 0), y0, height));
  if (x1 == x0 || y1 == y0) return r;
  if (std::int64_t(x1 - x0) * (y1 - y0) > kMaxMetafileSurfacePixels) {
    throw OutOfMemoryError("Out of memory: a metafile drawing of " + std::to_string(x1 - x0) + " x " +
                           std::to_string(y1 - y0) + " pixels is too large to show");
  }
  QImage surface(x1 - x0, y1 - y0, QImage::Format_RGB32);
  if (surface.isNull()) throw OutOfMemoryError("Out of memory: no room to draw the metafile");
  surface.fill(Qt::white);
  const metafile::Target target{width, height, x0, y0};
  if (enhanced_)
    metafile::PlayEmf(*data_, target, surface, fonts);
  else
    metafile::PlayWmf(*data_, target, surface, fonts);
  r.width = surface.width();
  r.height = surface.height();
  r.bgra.resize(std::size_t(r.width) * std::size_t(r.height) * 4);
  for (int y = 0; y < r.height; ++y) {
    // RGB32 pixels are 0xffRRGGBB words: B, G, R, A in memory. Raster operations may have
    // changed the unused fourth byte; the drawing is opaque.
    std::uint8_t* d = &r.bgra[std::size_t(y) * std::size_t(r.width) * 4];
    std::memcpy(d, surface.constScanLine(y), std::size_t(r.width) * 4);
    for (int x = 0; x < r.width; ++x) d[4 * x + 3] = 255;
  }
  return r;
}

DecodeProbe ProbeMetafile(std::span<const std::uint8_t> head, std::uint64_t file_size, int width, int height) {
  DecodeProbe p;
  if (head.size() > file_size) head = head.first(std::size_t(file_size));
  if (file_size > kMaxFileBytes) {  // ReadWholeFile refuses it before reading
    p.verdict = DecodeProbe::Verdict::Refused;
    return p;
  }
  Header h;
  try {
    h = ReadHeader(head, file_size);
  } catch (const HeadTooShort&) {
    return p;  // Unknown
  } catch (const InvalidGraphicError&) {
    p.verdict = DecodeProbe::Verdict::Refused;
    p.memory_bytes = file_size;  // read whole before the header is looked at
    return p;
  }
  const std::int64_t surface_pixels = std::int64_t(std::max(width, 0)) * std::max(height, 0);
  if (surface_pixels > kMaxMetafileSurfacePixels) {  // RenderPart's OutOfMemoryError
    p.verdict = DecodeProbe::Verdict::Refused;
    p.memory_bytes = file_size;
    return p;
  }
  p.verdict = DecodeProbe::Verdict::Decodes;
  p.width = h.width;
  p.height = h.height;
  p.format = TPixelFormat::pf32bit;
  const std::span<const std::uint8_t> records = head.first(std::size_t(std::min<std::uint64_t>(head.size(), h.length)));
  const metafile::BitmapCost bitmaps = h.enhanced ? metafile::EmfBitmapCost(records, h.length, surface_pixels)
                                                  : metafile::WmfBitmapCost(records, h.length);
  std::uint64_t bitmap_bytes = bitmaps.peak_bytes;
  if (!bitmaps.complete) {
    // The records past the head may decode whatever bitmaps the rest of the budget lets be
    // decoded, all held at once, the last of them while it is decoded.
    const std::int64_t rest = std::max<std::int64_t>(0, kMaxMetafilePixelWork - bitmaps.work);
    const std::int64_t pixels = rest / kMetafileWorkPerBitmapPixel;
    bitmap_bytes += std::uint64_t(pixels) * 4 + std::uint64_t(std::min(pixels, kMaxMetafileBitmapPixels)) * 4;
  }
  // While the records play, the file's bytes, the surface and the raster copied from it,
  // and the bitmaps; while the file loads, its bytes twice (as read, and as kept).
  const std::uint64_t surfaces = std::uint64_t(surface_pixels) * 4 * 2;
  p.memory_bytes = std::max(file_size * 2, file_size + surfaces + bitmap_bytes);
  return p;
}

}  // namespace platform
