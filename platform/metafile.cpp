#include "platform/metafile.h"

#include <algorithm>
#include <cstdlib>
#include <span>
#include <string>

#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/file_io.h"

namespace platform {

namespace {

using Bytes = std::span<const std::uint8_t>;

[[noreturn]] void Invalid(const std::string& why) { throw InvalidGraphicError("Metafile is not valid: " + why); }

std::uint16_t Le16(Bytes b, std::size_t at) { return std::uint16_t(b[at] | (b[at + 1] << 8)); }
std::uint32_t Le32(Bytes b, std::size_t at) {
  return std::uint32_t(b[at]) | (std::uint32_t(b[at + 1]) << 8) | (std::uint32_t(b[at + 2]) << 16) |
         (std::uint32_t(b[at + 3]) << 24);
}
std::int32_t LeI32(Bytes b, std::size_t at) { return std::int32_t(Le32(b, at)); }
std::int16_t LeI16(Bytes b, std::size_t at) { return std::int16_t(Le16(b, at)); }

constexpr std::uint32_t kPlaceableKey = 0x9AC6CDD7;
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

}  // namespace

void TMetafile::LoadFromBytes(const std::vector<std::uint8_t>& bytes) {
  const Bytes d(bytes);
  if (d.size() >= kEmfMinHeader && Le32(d, 0) == 1 && Le32(d, 40) == kEmfSignature) {
    // ENHMETAHEADER: rclBounds (device pixels) at 8, rclFrame (0.01 mm) at 24, both
    // inclusive rectangles.
    const std::uint32_t header_size = Le32(d, 4);
    const std::uint32_t total = Le32(d, 48);
    if (header_size < kEmfMinHeader || header_size > d.size())
      Invalid("EMF header size " + std::to_string(header_size));
    if (total < header_size || total > d.size())
      Invalid("EMF length " + std::to_string(total) + " does not match the file");
    const std::int64_t frame_w = std::int64_t(LeI32(d, 32)) - LeI32(d, 24);
    const std::int64_t frame_h = std::int64_t(LeI32(d, 36)) - LeI32(d, 28);
    std::int64_t w = 0, h = 0;
    if (frame_w > 0 && frame_h > 0) {
      w = MulDiv(frame_w, kScreenDpi, kHundredthMmPerInch);
      h = MulDiv(frame_h, kScreenDpi, kHundredthMmPerInch);
    } else {
      w = std::max<std::int64_t>(0, std::int64_t(LeI32(d, 16)) - LeI32(d, 8) + 1);
      h = std::max<std::int64_t>(0, std::int64_t(LeI32(d, 20)) - LeI32(d, 12) + 1);
    }
    width_ = ToInt(w);
    height_ = ToInt(h);
    enhanced_ = true;
    return;
  }
  if (d.size() < 4 || Le32(d, 0) != kPlaceableKey) Invalid("neither a placeable WMF nor an EMF");
  if (d.size() < kPlaceableSize + kWmfHeaderSize) Invalid("the WMF header is cut short");
  std::uint16_t checksum = 0;
  for (std::size_t i = 0; i < 10; ++i) checksum ^= Le16(d, 2 * i);
  if (checksum != Le16(d, 20)) Invalid("the placeable header's checksum is wrong");
  const std::int64_t inch = Le16(d, 14);
  if (inch == 0) Invalid("zero units per inch");
  // META_HEADER after the placeable header: type 1 (memory) or 2 (disk), 9 words long.
  const std::uint16_t type = Le16(d, kPlaceableSize);
  const std::uint16_t words = Le16(d, kPlaceableSize + 2);
  const std::uint16_t version = Le16(d, kPlaceableSize + 4);
  if ((type != 1 && type != 2) || words != 9 || (version != 0x100 && version != 0x300)) {
    Invalid("bad WMF header");
  }
  // Bounding box in metafile units, `inch` of them per inch, shown at 96 dpi.
  const std::int64_t box_w = std::llabs(std::int64_t(LeI16(d, 10)) - LeI16(d, 6));
  const std::int64_t box_h = std::llabs(std::int64_t(LeI16(d, 12)) - LeI16(d, 8));
  width_ = ToInt(MulDiv(box_w, kScreenDpi, inch));
  height_ = ToInt(MulDiv(box_h, kScreenDpi, inch));
  enhanced_ = false;
}

void TMetafile::LoadFromFile(const std::filesystem::path& path) { LoadFromBytes(ReadWholeFile(path)); }

Raster TMetafile::Render() const {
  Raster r;
  if (Empty()) return r;
  if (std::int64_t(width_) * height_ > TBitmap::kMaxPixels) {
    throw OutOfMemoryError("Out of memory: a metafile drawing of " + std::to_string(width_) + " x " +
                           std::to_string(height_) + " pixels is too large to show");
  }
  r.width = width_;
  r.height = height_;
  r.bgra.assign(std::size_t(width_) * std::size_t(height_) * 4, 0xFF);
  return r;
}

}  // namespace platform
