#include "platform/dib.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/parallel.h"

namespace platform {

namespace {

[[noreturn]] void Fail(const DibOptions& o, const std::string& why) {
  throw InvalidGraphicError(std::string(o.error_prefix) + why);
}

// Densities above this (pixels per metre, about 25 400 dpi) are no real picture's.
constexpr std::int32_t kMaxDensity = 1'000'000;

// The blue, green and red bytes of a 32-bit pixel read as one native word.
constexpr std::uint32_t kColourBytes = std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;

std::uint64_t StoredRowBytes(std::int64_t width, int bits) { return std::uint64_t((width * bits + 31) / 32) * 4; }

// One colour channel of a bit mask: where it sits and its largest value. The channel of
// pixel value v is scaled to 0..255 by rounding to nearest (the rule of Expand5/Expand6 for
// 5- and 6-bit channels); an empty mask gives 0.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  std::uint64_t max = 0;

  explicit Channel(std::uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = std::countr_zero(m);
    max = m >> shift;
  }
  std::uint8_t Of(std::uint32_t v) const {
    if (max == 0) return 0;
    const std::uint64_t c = (v & mask) >> shift;
    return std::uint8_t((c * 255 + max / 2) / max);
  }
};

// What a file that must be exact requires of its masks.
void CheckMasks(const DibInfo& d, const DibOptions& o) {
  static const char* const kNames[3] = {"red", "green", "blue"};
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t m = d.masks[std::size_t(i)];
    if (m == 0) continue;
    const int shift = std::countr_zero(m);
    const std::uint32_t run = m >> shift;
    if ((run & (run + 1)) != 0) Fail(o, std::string("the ") + kNames[i] + " bit mask is not one run of bits");
    if (shift + std::popcount(run) > d.bits)
      Fail(o, std::string("the ") + kNames[i] + " bit mask lies outside the pixel");
  }
  const std::uint32_t r = d.masks[0], g = d.masks[1], b = d.masks[2];
  if ((r & g) || (r & b) || (g & b)) Fail(o, "the colour bit masks overlap");
  if ((r | g | b) == 0) Fail(o, "the colour bit masks are all empty");
}

bool IsMasks(const DibInfo& d, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return d.masks[0] == r && d.masks[1] == g && d.masks[2] == b;
}

bool KnownHeaderSize(std::uint32_t size) {
  switch (size) {
    case 12:   // OS/2 1.x BITMAPCOREHEADER
    case 16:   // OS/2 2.x, shortened
    case 40:   // BITMAPINFOHEADER
    case 52:   // BITMAPV2INFOHEADER
    case 56:   // BITMAPV3INFOHEADER
    case 64:   // OS/2 2.x BITMAPINFOHEADER2
    case 108:  // BITMAPV4HEADER
    case 124:  // BITMAPV5HEADER
      return true;
    default:
      return false;
  }
}

}  // namespace

std::uint64_t DibInfo::RowBytes() const { return StoredRowBytes(width, bits); }

std::uint64_t DibInfo::UnpaddedDataBytes() const {
  return RowBytes() * std::uint64_t(height - 1) + (std::uint64_t(width) * std::uint64_t(bits) + 7) / 8;
}

std::uint64_t DibInfo::MissingPadding(std::uint64_t available) const {
  if (IsRle()) return 0;
  const std::uint64_t whole = RowBytes() * std::uint64_t(height);
  return available >= UnpaddedDataBytes() && available < whole ? whole - available : 0;
}

std::uint64_t DibInfo::DataBytes(std::uint64_t available) const {
  if (IsRle()) {
    if (image_size != 0) return std::min<std::uint64_t>(available, image_size);
    // Every code of a stream that moves on takes at most 4 bytes per pixel it covers (a
    // delta of one pixel; RLE8 and RLE4 runs take at most 2, an RLE24 run of one pixel
    // 4, an absolute RLE24 run of three 12), plus an end of line per row and the end of
    // the picture, so more than this is never needed, however long the file is.
    const std::uint64_t most = 4 * std::uint64_t(width) * std::uint64_t(height) + 2 * std::uint64_t(height) + 2;
    return std::min(available, most);
  }
  return std::min(available, RowBytes() * std::uint64_t(height));
}

std::uint64_t DibInfo::BitmapBytes() const {
  return StoredRowBytes(width, BitsPerPixel(format)) * std::uint64_t(height);
}

DibInfo ReadDibInfo(std::span<const std::uint8_t> bytes, std::uint64_t room, const DibOptions& o) {
  const LeReader r(bytes);
  DibInfo d;
  if (!r.U32(0, d.header_size)) Fail(o, "the bitmap header is cut short");
  const std::uint32_t hs = d.header_size;
  if (!KnownHeaderSize(hs) && !(o.any_header_size && hs >= 40)) Fail(o, "unknown header size " + std::to_string(hs));
  if (o.strict && hs > room) Fail(o, "the header of " + std::to_string(hs) + " bytes runs past the bitmap");
  // The fields read lie in the first 36 bytes.
  if (!r.Has(0, std::min<std::uint32_t>(hs, 36))) Fail(o, "the bitmap header is cut short");
  const std::uint8_t* h = bytes.data();
  const bool core = hs == 12;
  const bool os2 = hs == 16 || hs == 64;

  std::int64_t width = 0, raw_height = 0;
  std::uint32_t colours_used = 0;
  if (core) {
    width = GetLe16(h + 4);
    raw_height = GetLe16(h + 6);
    d.planes = GetLe16(h + 8);
    d.bits = GetLe16(h + 10);
  } else {
    width = GetLeI32(h + 4);
    raw_height = GetLeI32(h + 8);
    d.planes = GetLe16(h + 12);
    d.bits = GetLe16(h + 14);
    if (hs >= 40) {
      d.compression = GetLe32(h + 16);
      d.image_size = GetLe32(h + 20);
      const std::int32_t xdens = GetLeI32(h + 24), ydens = GetLeI32(h + 28);
      if (o.strict && (xdens < 0 || xdens > kMaxDensity || ydens < 0 || ydens > kMaxDensity))
        Fail(o, "the resolution " + std::to_string(xdens) + " x " + std::to_string(ydens) +
                    " pixels per metre is impossible");
      colours_used = GetLe32(h + 32);
    }
  }
  d.colours_used = colours_used;

  if (!os2 && d.compression == kDibJpeg) Fail(o, "JPEG-compressed bitmaps are not supported");
  if (!os2 && d.compression == kDibPng) Fail(o, "PNG-compressed bitmaps are not supported");
  if (o.strict && d.planes != 1) Fail(o, "the plane count is " + std::to_string(d.planes) + ", not 1");
  switch (d.bits) {
    case 1:
    case 4:
    case 8:
    case 24:
      break;
    case 2:
    case 16:
    case 32:
      if (!core || !o.strict) break;
      [[fallthrough]];
    default:
      Fail(o, "unsupported bit count " + std::to_string(d.bits));
  }

  // The size. An icon entry's height counts its AND mask too.
  std::int64_t height = raw_height;
  if (o.icon_height) {
    height = raw_height / 2;
  } else {
    if (raw_height == std::numeric_limits<std::int32_t>::min()) height = 0;
    d.top_down = raw_height < 0;
    if (d.top_down) height = -raw_height;
  }
  if (width <= 0 || height <= 0)
    Fail(o, "a picture of " + std::to_string(width) + " x " + std::to_string(raw_height) + " pixels is impossible");
  if (o.max_side > 0 && (width > o.max_side || height > o.max_side))
    Fail(o, "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is larger than the limit of " + std::to_string(o.max_side) + " pixels a side");
  if (width * height > o.max_pixels)
    Fail(o, "a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                " pixels is larger than the limit of " + std::to_string(o.max_pixels) + " pixels");
  d.width = int(width);
  d.height = int(height);

  // Compression and the bit masks.
  std::uint64_t after_header = hs;
  switch (d.compression) {
    case kDibRgb:
      break;
    case kDibRle8:
      if (d.bits != 8) Fail(o, "RLE8 compression needs 8 bits per pixel");
      break;
    case kDibRle4:
      if (d.bits != 4) Fail(o, "RLE4 compression needs 4 bits per pixel");
      break;
    case kDibOs2Rle24:  // JPEG in any other header is refused above
      if (d.bits != 24) Fail(o, "RLE24 compression needs 24 bits per pixel");
      break;
    case kDibBitfields:
    case kDibAlphaBitfields: {
      if (os2 && d.compression == kDibBitfields) Fail(o, "OS/2 Huffman compression is not supported");
      if (os2) Fail(o, "unknown compression " + std::to_string(d.compression));
      if (d.bits != 16 && d.bits != 32) Fail(o, "bit fields need 16 or 32 bits per pixel");
      if (hs == 40) {
        // The masks follow the header: three, or four with the alpha mask.
        const std::uint64_t n = d.compression == kDibAlphaBitfields ? 16 : 12;
        if (o.strict && after_header + n > room) Fail(o, "the file is too short for its bit masks");
        after_header += n;
      } else if (o.strict && (hs < 52 || (d.compression == kDibAlphaBitfields && hs < 56))) {
        Fail(o, "the header has no room for its bit masks");
      }
      if (!r.Has(40, 12)) Fail(o, "the bit masks are cut short");
      for (std::size_t i = 0; i < 3; ++i) d.masks[i] = GetLe32(h + 40 + 4 * i);
      d.has_masks = true;
      break;
    }
    default:
      Fail(o, "unknown compression " + std::to_string(d.compression));
  }
  if (d.IsRle() && d.top_down) Fail(o, "a compressed bitmap cannot be stored top-down");

  // The colour table follows the header and masks.
  if (o.strict && after_header > room) Fail(o, "the pixel data begins inside the header");
  d.entry_bytes = core ? 3 : 4;
  const std::uint64_t room_entries = after_header > room ? 0 : (room - after_header) / d.entry_bytes;
  const bool paletted = d.bits <= 8;
  const std::size_t full = paletted ? std::size_t(1) << d.bits : 0;
  std::size_t count = 0;
  if (o.strict) {
    if (colours_used > room_entries)
      Fail(o, "the colour table of " + std::to_string(colours_used) + " entries overlaps the pixel data");
    if (paletted) {
      // The table's length is implied: full, or (as some writers do) what fits before the bits.
      count = colours_used != 0 ? colours_used : std::size_t(std::min<std::uint64_t>(full, room_entries));
      if (count == 0) Fail(o, "the colour table is missing");
    }
  } else if (paletted) {
    count = colours_used != 0 ? colours_used : full;
  }
  count = std::min(count, full);  // an oversized table: the rest cannot be indexed
  d.table_entries = count;
  d.table_end = after_header + std::uint64_t(count) * d.entry_bytes;
  d.palette.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t at = after_header + std::uint64_t(i) * d.entry_bytes;
    if (!r.Has(std::size_t(at), 3)) {
      if (o.strict) Fail(o, "the colour table is cut short");
      break;  // the rest of the table reads black
    }
    const std::uint8_t* p = h + at;
    d.palette.push_back(TRGBQuad{p[0], p[1], p[2], 0});
  }

  // The format of the decoded bitmap.
  switch (d.bits) {
    case 1:
      d.format = TPixelFormat::pf1bit;
      break;
    case 2:  // no 2-bit format: each index goes into a nibble
    case 4:
      d.format = TPixelFormat::pf4bit;
      break;
    case 8:
      d.format = TPixelFormat::pf8bit;
      break;
    case 16:
      if (!d.has_masks) d.masks = {0x7C00, 0x03E0, 0x001F, 0};
      if (IsMasks(d, 0x7C00, 0x03E0, 0x001F)) {
        d.format = TPixelFormat::pf15bit;
      } else if (IsMasks(d, 0xF800, 0x07E0, 0x001F)) {
        d.format = TPixelFormat::pf16bit;
      } else {
        if (o.strict) CheckMasks(d, o);
        d.format = TPixelFormat::pf24bit;
      }
      break;
    case 24:
      d.format = TPixelFormat::pf24bit;
      break;
    default:  // 32
      if (!d.has_masks) d.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0};
      d.masks[3] = 0xFF000000;  // the alpha of keep_alpha: the fourth byte
      if (o.strict && !IsMasks(d, 0x00FF0000, 0x0000FF00, 0x000000FF)) CheckMasks(d, o);
      d.format = TPixelFormat::pf32bit;
      break;
  }

  // The rows as memory holds them count, padding included.
  const std::uint64_t memory = d.BitmapBytes();
  if (memory * 8 > std::uint64_t(o.max_pixels) * std::uint64_t(BitsPerPixel(d.format)))
    Fail(o, "a picture of " + std::to_string(d.width) + " x " + std::to_string(d.height) + " pixels takes " +
                std::to_string(memory) + " bytes with its rows padded, more than the limit of " +
                std::to_string(o.max_pixels) + " pixels of its format");
  return d;
}

namespace {

[[noreturn]] void BadIndex(const DibOptions& o, unsigned idx, std::size_t count) {
  Fail(o, "colour index " + std::to_string(idx) + " lies outside the colour table of " + std::to_string(count) +
              " entries");
}

// The largest of the values offered, from several threads.
struct AtomicMax {
  std::atomic<unsigned> value{0};
  void Offer(unsigned v) {
    unsigned seen = value.load(std::memory_order_relaxed);
    while (v > seen && !value.compare_exchange_weak(seen, v, std::memory_order_relaxed)) {
    }
  }
};

// Uncompressed rows: stored row r becomes bitmap row `dest(r)`.
// Where uncompressed rows come from: bytes in memory, or a reader that fills a band's
// buffer a piece at a time, so that the rows are never held whole.
class RowSource {
 public:
  RowSource(std::span<const std::uint8_t> bytes, const DibOptions& o) : bytes_(bytes), size_(bytes.size()), o_(o) {}
  RowSource(const DibDataReader& read, std::uint64_t size, const DibOptions& o) : read_(&read), size_(size), o_(o) {}

  std::uint64_t Size() const { return size_; }
  /// The `n` bytes at `offset` (cut at the end of the data), in memory or read into
  /// `buffer`.
  const std::uint8_t* At(std::uint64_t offset, std::size_t n, std::vector<std::uint8_t>& buffer) const {
    n = std::size_t(std::min<std::uint64_t>(n, size_ - std::min(size_, offset)));
    if (!read_) return bytes_.data() + offset;
    buffer.resize(n);
    if ((*read_)(buffer.data(), n, offset) < n) Fail(o_, "the pixel data runs past the end of the file");
    return buffer.data();
  }

 private:
  std::span<const std::uint8_t> bytes_;
  const DibDataReader* read_ = nullptr;
  std::uint64_t size_ = 0;
  const DibOptions& o_;
};

void DecodeRows(const DibInfo& d, const RowSource& source, int rows, bool check_indexes, bool keep_alpha, TBitmap& bmp,
                AtomicMax& top_index) {
  const int w = d.width, h = d.height;
  const std::size_t stride = std::size_t(d.RowBytes());
  const std::size_t used = (std::size_t(w) * std::size_t(d.bits) + 7) / 8;
  const bool wide = d.bits == 32;
  const bool plain = d.format == TPixelFormat::pf15bit || d.format == TPixelFormat::pf16bit ||
                     (wide && IsMasks(d, 0x00FF0000, 0x0000FF00, 0x000000FF));
  const Channel red(d.masks[0]), green(d.masks[1]), blue(d.masks[2]), alpha(d.masks[3]);
  const std::uint64_t cost = (std::uint64_t(stride) + bmp.RowBytes()) * std::uint64_t(rows);
  // 16- and 32-bit pixels under other masks, channel by channel: 24-bit, or 32-bit with
  // the fourth byte 0 (or the alpha channel).
  const auto masked_row = [&](const std::uint8_t* s, std::uint8_t* dst) {
    for (int x = 0; x < w; ++x, dst += wide ? 4 : 3) {
      const std::uint32_t v = wide ? GetLe32(s + 4 * std::size_t(x)) : GetLe16(s + 2 * std::size_t(x));
      dst[0] = blue.Of(v);
      dst[1] = green.Of(v);
      dst[2] = red.Of(v);
      if (wide) dst[3] = keep_alpha ? alpha.Of(v) : 0;
    }
  };
  // A band's rows are taken a piece of about kDibReadPieceBytes at a time.
  const int piece_rows = int(std::max<std::size_t>(1, kDibReadPieceBytes / stride));
  ParallelRows(rows, cost, [&](int r0, int r1) {
    unsigned top = 0;
    std::vector<std::uint8_t> buffer;
    const std::uint8_t* piece = nullptr;
    int piece_at = r0, piece_end = r0;
    for (int r = r0; r < r1; ++r) {
      if (r == piece_end) {
        piece_at = r;
        piece_end = std::min(r1, r + piece_rows);
        piece = source.At(std::uint64_t(r) * stride, std::size_t(piece_end - r) * stride, buffer);
      }
      const std::uint8_t* s = piece + std::size_t(r - piece_at) * stride;
      std::uint8_t* dst = bmp.ScanLine(d.top_down ? r : h - 1 - r);
      switch (d.bits) {
        case 8:
          if (check_indexes)
            for (int x = 0; x < w; ++x) top = std::max(top, unsigned(s[x]));
          std::memcpy(dst, s, used);
          break;
        case 4:
          std::memcpy(dst, s, used);
          if (w & 1) dst[used - 1] &= 0xF0;  // clear the unused low nibble
          if (check_indexes)
            for (std::size_t i = 0; i < used; ++i) top = std::max({top, unsigned(dst[i] >> 4), dst[i] & 15u});
          break;
        case 2:
          // Each 2-bit index goes into a nibble of a 4-bit row.
          for (int x = 0; x < w; ++x) {
            const unsigned idx = (s[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
            top = std::max(top, idx);
            std::uint8_t& byte = dst[x >> 1];
            byte = (x & 1) ? std::uint8_t((byte & 0xF0) | idx) : std::uint8_t(idx << 4);
          }
          break;
        case 1:
          std::memcpy(dst, s, used);
          if (w & 7) dst[used - 1] &= std::uint8_t(0xFF00 >> (w & 7));  // clear the unused bits
          if (check_indexes)
            for (std::size_t i = 0; i < used; ++i) top = std::max(top, unsigned(dst[i] != 0));
          break;
        case 24:
          std::memcpy(dst, s, std::size_t(w) * 3);
          break;
        case 16:
          if (plain) {
            std::memcpy(dst, s, std::size_t(w) * 2);
          } else {
            masked_row(s, dst);
          }
          break;
        default:  // 32
          if (plain && keep_alpha) {
            std::memcpy(dst, s, std::size_t(w) * 4);
          } else if (plain) {
            // The fourth byte is no colour: cleared, a whole pixel at a time.
            for (int x = 0; x < w; ++x) {
              std::uint32_t v;
              std::memcpy(&v, s + 4 * std::size_t(x), 4);
              v &= kColourBytes;
              std::memcpy(dst + 4 * std::size_t(x), &v, 4);
            }
          } else {
            masked_row(s, dst);
          }
          break;
      }
    }
    top_index.Offer(top);
  });
}

// RLE8, RLE4 and RLE24: runs, absolute runs, end of line, delta moves and end of picture.
// An RLE24 run is its length and one pixel's blue, green and red bytes (4 bytes in all), an
// absolute RLE24 run three bytes a pixel, padded to a 16-bit boundary as the others are.
//
// A first pass over the codes (each code a few steps, whatever it covers) checks the data
// and notes where the codes of each chunk of rows begin. The rows are then cleared to index
// 0 and expanded in bands, chunk by chunk, each chunk from its own start: every row is
// written by one thread, so the result is the same for any thread count.
//
// A run that goes on past the end of its row is cut there (some writers encode the padded
// row); a run below the last row, a delta off the picture, and data that ends before the
// picture does are refused (or, with ShortData::kRowsPresent, data that ends early ends
// the picture).
struct RleState {
  std::size_t at = 0;  // the next code
  std::int64_t x = 0;
  std::int64_t y = 0;  // rows from the bottom, as the file stores them
  bool reached = false;
};

// RLE codes, in memory or read a piece at a time as the passes go through them.
class Codes {
 public:
  Codes(std::span<const std::uint8_t> bytes, const DibOptions& o) : bytes_(bytes), size_(bytes.size()), o_(&o) {}
  Codes(const DibDataReader& read, std::uint64_t size, const DibOptions& o) : read_(&read), size_(size), o_(&o) {}

  std::size_t Size() const { return std::size_t(size_); }
  /// The `n` bytes at `at`, which lie inside the codes (`n` is at most one code's 768).
  const std::uint8_t* At(std::size_t at, std::size_t n) {
    if (!read_) return bytes_.data() + at;
    if (at < begin_ || at + n > begin_ + piece_.size()) {
      begin_ = at;
      piece_.resize(std::size_t(std::min<std::uint64_t>(kDibReadPieceBytes, size_ - at)));
      if ((*read_)(piece_.data(), piece_.size(), at) < piece_.size())
        Fail(*o_, "the RLE data runs past the end of the file");
    }
    return piece_.data() + (at - begin_);
  }

 private:
  std::span<const std::uint8_t> bytes_;
  const DibDataReader* read_ = nullptr;
  std::uint64_t size_ = 0;
  const DibOptions* o_;
  std::size_t begin_ = 0;
  std::vector<std::uint8_t> piece_;
};

void DecodeRle(const DibInfo& d, const Codes& source, const DibOptions& o, TBitmap& bmp) {
  const bool rle4 = d.compression == kDibRle4, rle24 = d.IsRle24();
  const std::int64_t w = d.width, h = d.height;
  const std::size_t count = d.palette.size();
  const bool check_indexes =
      !rle24 && o.outside_table == DibOptions::OutsideTable::kRefuse && count < 16 * (rle4 ? 1 : 16);
  // The bytes of a run code, and of the pixels of an absolute run of `len` (before padding).
  const std::size_t run_bytes = rle24 ? 4 : 2;
  const auto absolute_bytes = [&](unsigned len) {
    return rle24 ? 3 * std::size_t(len) : rle4 ? (std::size_t(len) + 1) / 2 : std::size_t(len);
  };
  const bool lenient_end = o.short_data == DibOptions::ShortData::kRowsPresent;
  const std::size_t n = source.Size();
  Codes data = source;

  // Rows in chunks of a few, so that the starts take little memory however tall the picture.
  const std::int64_t chunk_rows = std::max<std::int64_t>(1, (h + 4095) / 4096);
  const std::size_t chunks = std::size_t((h + chunk_rows - 1) / chunk_rows);
  std::vector<RleState> starts(chunks);
  starts[0].reached = true;

  // The first pass.
  std::size_t i = 0, end = 0;
  std::int64_t x = 0, y = 0;
  std::size_t next = 1;
  auto mark = [&] {
    while (next < chunks && y >= std::int64_t(next) * chunk_rows) starts[next++] = RleState{i, x, y, true};
  };
  auto check = [&](unsigned idx) {
    if (idx >= count) BadIndex(o, idx, count);
  };
  auto check_run = [&](std::int64_t len) {
    if (y >= h || x + len > 255 + w) Fail(o, "the RLE data runs off the picture");
  };
  for (;;) {
    end = i;
    if (i + 2 > n) {
      if (y >= h || lenient_end) break;  // complete, only the end-of-picture code is missing
      Fail(o, "the RLE data ends before the picture does");
    }
    const std::uint8_t* code = data.At(i, 2);
    const unsigned first = code[0], second = code[1];
    if (first > 0) {  // a run of `first` pixels
      if (i + run_bytes > n) {
        if (lenient_end) break;
        Fail(o, "the RLE data ends inside a run");
      }
      check_run(first);
      if (check_indexes) {
        if (rle4) {
          check(second >> 4);
          if (first > 1) check(second & 15);
        } else {
          check(second);
        }
      }
      i += run_bytes;
      x += first;
      continue;
    }
    if (second == 1) break;  // end of picture
    if (second == 0) {       // end of line
      i += 2;
      x = 0;
      ++y;
      mark();
      continue;
    }
    if (second == 2) {  // delta
      if (i + 4 > n) {
        if (lenient_end) break;
        Fail(o, "the RLE data ends inside a delta");
      }
      code = data.At(i, 4);
      x += code[2];
      y += code[3];
      i += 4;
      if (x > w || y > h) Fail(o, "an RLE delta moves off the picture");
      mark();
      continue;
    }
    // An absolute run of `second` pixels, padded to a 16-bit boundary.
    const std::size_t len = absolute_bytes(second);
    const std::size_t padded = (len + 1) & ~std::size_t(1);
    if (i + 2 + len > n) {
      if (lenient_end) break;
      Fail(o, "the RLE data ends inside an absolute run");
    }
    check_run(second);
    if (check_indexes) {
      const std::uint8_t* pixels = data.At(i, 2 + len) + 2;
      for (unsigned k = 0; k < second; ++k) {
        const std::uint8_t v = pixels[rle4 ? k / 2 : k];
        check(rle4 ? ((k & 1) ? (v & 15u) : unsigned(v >> 4)) : v);
      }
    }
    i += 2 + std::min(padded, n - i - 2);
    x += second;
  }

  // The expansion, in bands of chunks.
  const std::size_t row_bytes = bmp.RowBytes();
  std::uint8_t* const bits = bmp.Bits();
  const std::uint64_t cost = 2 * std::uint64_t(row_bytes) * std::uint64_t(h) + end;
  ParallelRows(int(chunks), cost, [&](int c0, int c1) {
    Codes band = source;
    for (int c = c0; c < c1; ++c) {
      const std::int64_t y0 = std::int64_t(c) * chunk_rows, y1 = std::min(h, y0 + chunk_rows);
      // Rows y0 … y1 − 1 from the bottom are bitmap rows h − y1 … h − 1 − y0.
      std::memset(bits + std::size_t(h - y1) * row_bytes, 0, std::size_t(y1 - y0) * row_bytes);
      if (!starts[std::size_t(c)].reached) continue;
      std::size_t at = starts[std::size_t(c)].at;
      std::int64_t px = starts[std::size_t(c)].x, py = starts[std::size_t(c)].y;
      while (at < end && py < y1) {
        const std::uint8_t* code = band.At(at, 2);
        const unsigned first = code[0], second = code[1];
        if (first > 0 || second > 2) {
          // A run or an absolute run: the part inside the row is written, the rest cut off.
          const unsigned len = first > 0 ? first : second;
          const std::int64_t inside = std::clamp<std::int64_t>(w - px, 0, len);
          std::uint8_t* row = bits + std::size_t(h - 1 - py) * row_bytes;
          const std::uint8_t* abs = first > 0 ? nullptr : band.At(at, 2 + absolute_bytes(len)) + 2;
          if (rle24 && inside > 0) {
            std::uint8_t* dst = row + 3 * std::size_t(px);
            if (first > 0) {
              const std::uint8_t* pixel = band.At(at, 4) + 1;
              for (std::int64_t k = 0; k < inside; ++k, dst += 3) std::memcpy(dst, pixel, 3);
            } else {
              std::memcpy(dst, abs, 3 * std::size_t(inside));
            }
          } else if (!rle4 && !rle24) {
            if (first > 0) {
              std::memset(row + px, int(second), std::size_t(inside));
            } else {
              std::memcpy(row + px, abs, std::size_t(inside));
            }
          }
          for (std::int64_t k = 0; rle4 && k < inside; ++k) {
            // Nibbles: a run alternates the two of its byte, an absolute run takes its bytes'.
            const unsigned v = first > 0 ? second : abs[k / 2];
            const unsigned idx = (k & 1) ? (v & 15u) : (v >> 4);
            const std::int64_t xx = px + k;
            std::uint8_t& byte = row[xx >> 1];
            byte = (xx & 1) ? std::uint8_t((byte & 0xF0) | idx) : std::uint8_t((byte & 0x0F) | (idx << 4));
          }
          px += len;
          if (first > 0) {
            at += run_bytes;
          } else {
            at += 2 + std::min((absolute_bytes(second) + 1) & ~std::size_t(1), n - at - 2);
          }
        } else if (second == 0) {
          px = 0;
          ++py;
          at += 2;
        } else {  // delta (the end of the picture lies at `end`)
          code = band.At(at, 4);
          px += code[2];
          py += code[3];
          at += 4;
        }
      }
    }
  });
}

DibPixels DecodeUncompressed(const DibInfo& d, const RowSource& source, const DibOptions& o) {
  DibPixels out;
  const std::size_t count = d.palette.size();
  const bool paletted = d.bits <= 8;
  // Only a short table can be indexed past.
  const bool check_indexes =
      paletted && o.outside_table == DibOptions::OutsideTable::kRefuse && count < (std::size_t(1) << d.bits);
  const std::uint64_t stride = d.RowBytes();
  // The last row may lack its padding; every pixel must be there.
  const std::uint64_t used = (std::uint64_t(d.width) * std::uint64_t(d.bits) + 7) / 8;
  const std::uint64_t need = d.UnpaddedDataBytes();
  int rows = d.height;
  if (o.short_data == DibOptions::ShortData::kRefuse && need > source.Size())
    Fail(o, "the pixel data runs past the end of the file");
  if (o.short_data == DibOptions::ShortData::kRowsPresent && need > source.Size()) {
    // The rows whose pixels are all there (the last of them may lack its padding).
    rows = source.Size() < used ? 0 : int((source.Size() - used) / stride + 1);
    if (rows == 0) return out;
    out.bitmap = TBitmap(d.width, d.height, d.format);
  } else {
    out.bitmap = TBitmap::ForOverwrite(d.width, d.height, d.format);
  }
  if (paletted) out.bitmap.SetPalette(d.palette);
  AtomicMax top;
  DecodeRows(d, source, rows, check_indexes, o.keep_alpha, out.bitmap, top);
  if (check_indexes && top.value.load() >= count) BadIndex(o, top.value.load(), count);
  out.rows = rows;
  return out;
}

DibPixels DecodeRleCodes(const DibInfo& d, const Codes& codes, const DibOptions& o) {
  DibPixels out;
  out.bitmap = TBitmap::ForOverwrite(d.width, d.height, d.format);
  out.bitmap.SetPalette(d.palette);
  DecodeRle(d, codes, o, out.bitmap);
  out.rows = d.height;
  return out;
}

}  // namespace

DibPixels DecodeDib(const DibInfo& d, std::span<const std::uint8_t> data, const DibOptions& o) {
  data = data.first(std::size_t(std::min<std::uint64_t>(data.size(), d.DataBytes(data.size()))));
  if (!d.IsRle()) return DecodeUncompressed(d, RowSource(data, o), o);
  return DecodeRleCodes(d, Codes(data, o), o);
}

DibPixels DecodeDib(const DibInfo& d, const DibDataReader& read, std::uint64_t available, const DibOptions& o) {
  available = d.DataBytes(available);
  if (!d.IsRle()) return DecodeUncompressed(d, RowSource(read, available, o), o);
  return DecodeRleCodes(d, Codes(read, available, o), o);
}

}  // namespace platform
