#include "platform/icon.h"

#include <QImage>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "platform/bitmap.h"
#include "platform/byte_order.h"
#include "platform/dib.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/png_chunks.h"

namespace platform {

namespace {

using Bytes = std::span<const std::uint8_t>;

[[noreturn]] void Invalid(const std::string& why) { throw InvalidGraphicError("Icon image is not valid: " + why); }

std::uint32_t Be32(Bytes b, std::size_t at) {
  return (std::uint32_t(b[at]) << 24) | (std::uint32_t(b[at + 1]) << 16) | (std::uint32_t(b[at + 2]) << 8) |
         std::uint32_t(b[at + 3]);
}

constexpr std::size_t kDirHeader = 6;
constexpr std::size_t kDirEntry = 16;

/// What an entry's own header says, checked against the entry's bytes.
struct Entry {
  Bytes data;  // the entry's bytes (a probe: those that lie in the head it was given)
  std::uint64_t size = 0;
  bool png = false;
  int width = 0;
  int height = 0;
  int depth = 0;  // bits per pixel
  // BMP entries:
  DibInfo dib;
  bool has_mask = false;
};

std::size_t Stride(std::int64_t width, int bits) { return std::size_t((width * bits + 31) / 32 * 4); }

// The header of a PNG entry of `size` bytes; `data` holds at least its first 33.
Entry ReadPngEntry(Bytes data, std::uint64_t size) {
  Entry e;
  e.data = data;
  e.size = size;
  e.png = true;
  if (size < 33 || data.size() < 33 || std::memcmp(&data[12], "IHDR", 4) != 0) Invalid("a PNG entry has no header");
  const std::uint32_t w = Be32(data, 16), h = Be32(data, 20);
  if (w == 0 || h == 0 || w > std::uint32_t(kMaxIconSide) || h > std::uint32_t(kMaxIconSide)) {
    Invalid("a PNG entry of " + std::to_string(w) + " x " + std::to_string(h) + " pixels");
  }
  const int bit_depth = data[24];
  int channels = 1;
  switch (data[25]) {
    case 2:
      channels = 3;
      break;
    case 4:
      channels = 2;
      break;
    case 6:
      channels = 4;
      break;
    default:
      break;  // grey, palette
  }
  e.width = int(w);
  e.height = int(h);
  e.depth = bit_depth * channels;
  return e;
}

DibOptions EntryOptions() {
  DibOptions o;
  o.error_prefix = "Icon image is not valid: ";
  o.max_side = kMaxIconSide;
  o.icon_height = true;
  o.any_header_size = true;
  o.strict = false;
  o.outside_table = DibOptions::OutsideTable::kBlack;  // an index past a short table shows black
  o.keep_alpha = true;
  return o;
}

// The header of a BMP entry of `size` bytes; `data` holds at least its info header (the
// colour table may lie past it in a probe's head: it is not needed there).
Entry ReadBmpEntry(Bytes data, std::uint64_t size) {
  Entry e;
  e.data = data;
  e.size = size;
  if (size < 40 || data.size() < 40) Invalid("an entry is shorter than its bitmap header");
  const std::uint32_t header_size = GetLe32(data.data());
  if (header_size < 40 || header_size > size) Invalid("bitmap header size " + std::to_string(header_size));
  e.dib = ReadDibInfo(data, size, EntryOptions());
  const DibInfo& d = e.dib;
  if (d.planes > 1) Invalid("bitmap planes " + std::to_string(d.planes));
  if (d.bits != 1 && d.bits != 4 && d.bits != 8 && d.bits != 24 && d.bits != 32)
    Invalid("bit count " + std::to_string(d.bits));
  if (d.compression != kDibRgb) Invalid("compressed bitmap entry (" + std::to_string(d.compression) + ")");
  if (d.bits <= 8 && d.colours_used > (1u << d.bits))
    Invalid("a colour table of " + std::to_string(d.colours_used) + " entries");
  // Everything below in 64 bits: the sizes are capped, but be plain about it.
  const std::uint64_t xor_bytes = d.RowBytes() * std::uint64_t(d.height);
  const std::uint64_t and_bytes = std::uint64_t(Stride(d.width, 1)) * std::uint64_t(d.height);
  const std::uint64_t before_mask = d.table_end + xor_bytes;
  if (before_mask > size) Invalid("the pixel data runs past the end of the entry");
  e.has_mask = before_mask + and_bytes <= size;
  // Below 32 bits the mask is the only transparency, so it must be there.
  if (!e.has_mask && d.bits != 32) Invalid("the transparency mask runs past the end of the entry");
  e.width = d.width;
  e.height = d.height;
  e.depth = d.bits;
  return e;
}

Raster DecodeBmp(const Entry& e) {
  const DibInfo& d = e.dib;
  const TBitmap bmp = DecodeDib(d, e.data.subspan(std::size_t(d.table_end)), EntryOptions()).bitmap;
  Raster r;
  r.width = e.width;
  r.height = e.height;
  r.bgra.resize(std::size_t(e.width) * std::size_t(e.height) * 4);
  const std::size_t row = std::size_t(e.width) * 4;
  bool any_alpha = false;
  if (e.depth == 32) {
    // The alpha bytes as they are stored.
    for (int y = 0; y < e.height; ++y) {
      const std::uint8_t* s = bmp.ScanLine(y);
      std::memcpy(&r.bgra[std::size_t(y) * row], s, row);
      for (int x = 0; x < e.width && !any_alpha; ++x) any_alpha = s[4 * x + 3] != 0;
    }
  } else {
    const BgraRowReader reader(bmp, 255);
    for (int y = 0; y < e.height; ++y) reader.Read(y, 0, e.width, &r.bgra[std::size_t(y) * row]);
  }
  // A 32-bit entry whose alpha bytes are all zero predates alpha: its mask decides.
  const bool use_mask = e.has_mask && !(e.depth == 32 && any_alpha);
  if (use_mask) {
    const std::size_t and_at = std::size_t(d.table_end + d.RowBytes() * std::uint64_t(e.height));
    const std::size_t and_stride = Stride(e.width, 1);
    for (int y = 0; y < e.height; ++y) {
      const std::uint8_t* m = &e.data[and_at + std::size_t(e.height - 1 - y) * and_stride];
      std::uint8_t* dst = &r.bgra[std::size_t(y) * row];
      for (int x = 0; x < e.width; ++x) {
        const bool transparent = (m[x / 8] >> (7 - x % 8)) & 1;
        dst[std::size_t(x) * 4 + 3] = transparent ? 0 : 255;
      }
    }
  } else if (e.depth == 32 && !any_alpha) {
    for (std::size_t i = 3; i < r.bgra.size(); i += 4) r.bgra[i] = 255;
  }
  return r;
}

// What decoding a PNG entry of w × h pixels and `size` bytes holds besides the file and
// the raster: the chunks handed to the reader, its image (up to 8 bytes a pixel for 16-bit
// channels), the image converted to 32 bits, and the reader's own buffers (rows, the
// inflate window).
std::uint64_t PngDecodeBytes(int w, int h, std::uint64_t size) {
  return size + std::uint64_t(w) * std::uint64_t(h) * (8 + 4) + (std::uint64_t(1) << 20);
}

Raster DecodePng(const Entry& e) {
  QImage img;
  const std::vector<std::uint8_t> chunks = PngPixelChunks(e.data);
  if (!img.loadFromData(chunks.data(), int(chunks.size()), "PNG")) Invalid("a PNG entry cannot be decoded");
  if (img.width() != e.width || img.height() != e.height) Invalid("a PNG entry's size does not match its header");
  // ARGB32 is straight alpha, stored blue, green, red, alpha on a little-endian machine.
  img = img.convertToFormat(QImage::Format_ARGB32);
  Raster r;
  r.width = e.width;
  r.height = e.height;
  r.bgra.resize(std::size_t(e.width) * std::size_t(e.height) * 4);
  for (int y = 0; y < e.height; ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    std::uint8_t* dst = &r.bgra[std::size_t(y) * std::size_t(e.width) * 4];
    for (int x = 0; x < e.width; ++x, dst += 4) {
      const QRgb c = row[x];
      dst[0] = std::uint8_t(qBlue(c));
      dst[1] = std::uint8_t(qGreen(c));
      dst[2] = std::uint8_t(qRed(c));
      dst[3] = std::uint8_t(qAlpha(c));
    }
  }
  return r;
}

}  // namespace

namespace {

// The entry an icon shows: the largest (then deepest) by the entries' own headers. `data`
// holds the file's first bytes (all of them when loading), `file_size` says how many it
// has. Nothing when a header needed lies past `data`; InvalidGraphicError when the
// directory or an entry's header is not valid.
std::optional<Entry> ChooseEntry(Bytes data, std::uint64_t file_size) {
  if (file_size < kDirHeader) Invalid("the file is too short");
  if (data.size() < kDirHeader) return std::nullopt;
  if (GetLe16(data.data()) != 0 || GetLe16(data.data() + 2) != 1) Invalid("no icon directory");
  const std::size_t count = GetLe16(data.data() + 4);
  if (count == 0) Invalid("the icon holds no images");
  if (kDirHeader + count * kDirEntry > file_size) Invalid("the directory runs past the end of the file");
  if (kDirHeader + count * kDirEntry > data.size()) return std::nullopt;

  Entry best;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = kDirHeader + i * kDirEntry;
    const std::uint64_t size = GetLe32(data.data() + at + 8);
    const std::uint64_t offset = GetLe32(data.data() + at + 12);
    if (offset < kDirHeader + count * kDirEntry || offset + size > file_size) {
      Invalid("image " + std::to_string(i + 1) + " lies outside the file");
    }
    const Bytes body = data.subspan(
        std::min<std::size_t>(data.size(), std::size_t(offset)),
        std::size_t(std::min<std::uint64_t>(size, data.size() - std::min<std::uint64_t>(data.size(), offset))));
    // The entry's header must be there: a PNG's signature and IHDR, or a bitmap's info
    // header (of at least 40 bytes).
    if (body.size() < std::min<std::uint64_t>(size, 8)) return std::nullopt;
    const bool png = body.size() >= 8 && std::memcmp(body.data(), kPngSignature, 8) == 0;
    const std::uint64_t header = png ? 33 : body.size() >= 4 ? std::max<std::uint64_t>(40, GetLe32(body.data())) : 40;
    if (body.size() < std::min(size, header)) return std::nullopt;
    const Entry e = png ? ReadPngEntry(body, size) : ReadBmpEntry(body, size);
    const std::int64_t area = std::int64_t(e.width) * e.height;
    const std::int64_t best_area = std::int64_t(best.width) * best.height;
    if (area > best_area || (area == best_area && e.depth > best.depth)) best = e;
  }
  return best;
}

}  // namespace

DecodeProbe ProbeIcon(std::span<const std::uint8_t> head, std::uint64_t file_size) {
  DecodeProbe p;
  try {
    const std::optional<Entry> e = ChooseEntry(head, file_size);
    if (!e) return p;  // Unknown
    p.verdict = DecodeProbe::Verdict::Decodes;
    p.width = e->width;
    p.height = e->height;
    p.format = TPixelFormat::pf32bit;
    const std::uint64_t raster = std::uint64_t(e->width) * std::uint64_t(e->height) * 4;
    const std::uint64_t decode = e->png ? PngDecodeBytes(e->width, e->height, e->size) : e->dib.BitmapBytes();
    p.memory_bytes = file_size + decode + raster;
  } catch (const InvalidGraphicError&) {
    p.verdict = DecodeProbe::Verdict::Refused;
  }
  return p;
}

void TIcon::LoadFromBytes(const std::vector<std::uint8_t>& bytes) {
  const Entry best = *ChooseEntry(bytes, bytes.size());
  image_ = best.png ? DecodePng(best) : DecodeBmp(best);
}

void TIcon::LoadFromFile(const std::filesystem::path& path) { LoadFromBytes(ReadWholeFile(path)); }

}  // namespace platform
