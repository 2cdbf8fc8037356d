#include "platform/bmp_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <limits>
#include <new>
#include <string>

#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/memory.h"

namespace platform {

namespace {

[[noreturn]] void Invalid(const std::string& why) { throw InvalidGraphicError("Bitmap image is not valid: " + why); }

constexpr std::uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5,
                        kBiAlphaBitfields = 6;

// The blue, green and red bytes of a 32-bit pixel read as one native word.
constexpr std::uint32_t kColourBytes = std::endian::native == std::endian::little ? 0x00FFFFFFu : 0xFFFFFF00u;

// Densities above this (pixels per metre, about 25 400 dpi) are no real picture's.
constexpr std::int32_t kMaxDensity = 1'000'000;

// One colour channel of a BI_BITFIELDS mask: where it sits and how wide it is.
struct Channel {
  std::uint32_t mask = 0;
  int shift = 0;
  int bits = 0;

  // The channel of pixel value v, scaled to 0..255 by rounding to nearest (the same rule
  // as Expand5/Expand6 for 5- and 6-bit channels).
  std::uint8_t Of(std::uint32_t v) const {
    if (bits == 0) return 0;
    const std::uint64_t c = (v & mask) >> shift;
    const std::uint64_t max = (std::uint64_t(1) << bits) - 1;
    return std::uint8_t((c * 255 + max / 2) / max);
  }
};

Channel MakeChannel(std::uint32_t mask, int bpp, const char* name) {
  Channel ch;
  ch.mask = mask;
  if (mask == 0) return ch;
  ch.shift = std::countr_zero(mask);
  const std::uint32_t run = mask >> ch.shift;
  if ((run & (run + 1)) != 0) Invalid(std::string("the ") + name + " bit mask is not one run of bits");
  ch.bits = std::popcount(run);
  if (ch.shift + ch.bits > bpp) Invalid(std::string("the ") + name + " bit mask lies outside the pixel");
  return ch;
}

struct Header {
  std::int64_t width = 0;
  std::int64_t height = 0;  // always positive here; top_down tells the row order
  bool top_down = false;
  int bpp = 0;
  std::uint32_t compression = kBiRgb;
  std::uint32_t masks[3] = {0, 0, 0};  // red, green, blue
  bool has_masks = false;
  std::vector<TRGBQuad> palette;
  std::uint64_t bits_offset = 0;
  std::uint64_t bits_length = 0;  // how many bytes from bits_offset the pixel decoding takes
};

// Everything that ParseHeader reads lies in the file's first kHeadBytes: the file header,
// the largest information header, the bit masks after an INFO header and a full table of
// 256 colours (a larger table is cut to what 8 bits can index).
constexpr std::size_t kHeadBytes = 14 + 124 + 16 + 256 * 4;

// RLE data without an image size runs to the end of the file. Every code of a stream that
// moves on takes at most 4 bytes per pixel it covers (a delta of one pixel; runs take at
// most 2), plus an end of line per row and the end of the picture, so more than this is
// never needed, however long the file is.
std::uint64_t MaxRleBytes(std::int64_t width, std::int64_t height) {
  return 4 * std::uint64_t(width) * std::uint64_t(height) + 2 * std::uint64_t(height) + 2;
}

std::size_t FileRowBytes(std::int64_t width, int bpp) { return std::size_t((width * bpp + 31) / 32) * 4; }

// Validates the headers and the colour table; returns everything the pixel decoding needs.
// `head` holds the file's first min(size, kHeadBytes) bytes or more; every check of what
// the header claims is made against the whole file's size.
Header ParseHeader(std::span<const std::uint8_t> head, std::uint64_t size) {
  const std::uint8_t* b = head.data();
  assert(head.size() >= std::min<std::uint64_t>(size, kHeadBytes));
  if (size < 18) Invalid("the file is too short for a bitmap header");
  if (b[0] != 'B' || b[1] != 'M') Invalid("the file does not begin with \"BM\"");
  const std::uint32_t file_size = GetLe32(b + 2);
  if (file_size > size) Invalid("the file is shorter than its header says");
  const std::uint32_t bits_offset = GetLe32(b + 10);
  const std::uint32_t header_size = GetLe32(b + 14);

  switch (header_size) {
    case 12:   // OS/2 1.x BITMAPCOREHEADER
    case 16:   // OS/2 2.x, shortened
    case 40:   // BITMAPINFOHEADER
    case 52:   // BITMAPV2INFOHEADER
    case 56:   // BITMAPV3INFOHEADER
    case 64:   // OS/2 2.x BITMAPINFOHEADER2
    case 108:  // BITMAPV4HEADER
    case 124:  // BITMAPV5HEADER
      break;
    default:
      Invalid("unknown header size " + std::to_string(header_size));
  }
  if (14 + std::uint64_t(header_size) > size) Invalid("the file is too short for its header");
  const std::uint8_t* h = b + 14;
  const bool core = header_size == 12;
  const bool os2 = header_size == 16 || header_size == 64;

  Header hd;
  int planes = 0;
  std::int64_t raw_height = 0;
  std::uint32_t colours_used = 0;
  std::uint32_t image_size = 0;
  if (core) {
    hd.width = GetLe16(h + 4);
    raw_height = GetLe16(h + 6);
    planes = GetLe16(h + 8);
    hd.bpp = GetLe16(h + 10);
  } else {
    hd.width = GetLeI32(h + 4);
    raw_height = GetLeI32(h + 8);
    planes = GetLe16(h + 12);
    hd.bpp = GetLe16(h + 14);
    if (header_size >= 40) {
      hd.compression = GetLe32(h + 16);
      image_size = GetLe32(h + 20);
      const std::int32_t xdens = GetLeI32(h + 24), ydens = GetLeI32(h + 28);
      if (xdens < 0 || xdens > kMaxDensity || ydens < 0 || ydens > kMaxDensity)
        Invalid("the resolution " + std::to_string(xdens) + " x " + std::to_string(ydens) +
                " pixels per metre is impossible");
      colours_used = GetLe32(h + 32);
    }
  }

  if (!os2 && hd.compression == kBiJpeg) Invalid("JPEG-compressed bitmaps are not supported");
  if (!os2 && hd.compression == kBiPng) Invalid("PNG-compressed bitmaps are not supported");
  if (planes != 1) Invalid("the plane count is " + std::to_string(planes) + ", not 1");
  switch (hd.bpp) {
    case 1:
    case 4:
    case 8:
    case 24:
      break;
    case 2:
    case 16:
    case 32:
      if (!core) break;
      [[fallthrough]];
    default:
      Invalid("unsupported bit count " + std::to_string(hd.bpp));
  }
  if (hd.width <= 0) Invalid("the width " + std::to_string(hd.width) + " is not positive");
  if (raw_height == 0 || raw_height == std::numeric_limits<std::int32_t>::min())
    Invalid("the height " + std::to_string(raw_height) + " is impossible");
  hd.top_down = raw_height < 0;
  hd.height = raw_height < 0 ? -raw_height : raw_height;
  if (hd.width * hd.height > TBitmap::kMaxPixels)
    Invalid("a picture of " + std::to_string(hd.width) + " x " + std::to_string(hd.height) +
            " pixels is larger than the limit of " + std::to_string(TBitmap::kMaxPixels) + " pixels");

  // Compression and the bit masks.
  std::size_t after_header = 14 + header_size;
  switch (hd.compression) {
    case kBiRgb:
      break;
    case kBiRle8:
      if (hd.bpp != 8) Invalid("RLE8 compression needs 8 bits per pixel");
      break;
    case kBiRle4:
      if (hd.bpp != 4) Invalid("RLE4 compression needs 4 bits per pixel");
      break;
    case kBiBitfields:
    case kBiAlphaBitfields:
      if (os2) Invalid("OS/2 Huffman or RLE24 compression is not supported");
      if (hd.bpp != 16 && hd.bpp != 32) Invalid("bit fields need 16 or 32 bits per pixel");
      if (header_size == 40) {
        // The masks follow the header: three, or four with the alpha mask.
        const std::size_t n = hd.compression == kBiAlphaBitfields ? 16 : 12;
        if (after_header + n > size) Invalid("the file is too short for its bit masks");
        after_header += n;
      } else if (header_size < 52 || (hd.compression == kBiAlphaBitfields && header_size < 56)) {
        Invalid("the header has no room for its bit masks");
      }
      for (int i = 0; i < 3; ++i) hd.masks[i] = GetLe32(b + 54 + 4 * i);
      hd.has_masks = true;
      break;
    case kBiJpeg:
      Invalid("OS/2 RLE24 compression is not supported");  // JPEG refused above
    default:
      Invalid("unknown compression " + std::to_string(hd.compression));
  }
  if ((hd.compression == kBiRle8 || hd.compression == kBiRle4) && hd.top_down)
    Invalid("a compressed bitmap cannot be stored top-down");

  // The colour table lies between the header (and masks) and the pixel data.
  if (bits_offset < after_header) Invalid("the pixel data begins inside the header");
  if (bits_offset > size) Invalid("the pixel data begins past the end of the file");
  const std::size_t entry = core ? 3 : 4;
  const std::size_t room = (bits_offset - after_header) / entry;
  if (hd.bpp <= 8) {
    const std::size_t full = std::size_t(1) << hd.bpp;
    std::size_t count = colours_used;
    if (count == 0) {
      // The table's length is implied: full, or (as some writers do) what fits before the bits.
      count = std::min(full, room);
      if (count == 0) Invalid("the colour table is missing");
    } else if (count > room) {
      Invalid("the colour table of " + std::to_string(colours_used) + " entries overlaps the pixel data");
    }
    count = std::min(count, full);  // an oversized table: the rest cannot be indexed
    hd.palette.resize(count);
    const std::uint8_t* p = b + after_header;
    for (std::size_t i = 0; i < count; ++i, p += entry) hd.palette[i] = TRGBQuad{p[0], p[1], p[2], 0};
  } else if (colours_used > room) {
    Invalid("the colour table of " + std::to_string(colours_used) + " entries overlaps the pixel data");
  }

  hd.bits_offset = bits_offset;
  if (image_size != 0 && std::uint64_t(bits_offset) + image_size > size)
    Invalid("the image size field points past the end of the file");
  // What the pixel decoding needs of the file, and no more: the rows, or the RLE data.
  if (hd.compression == kBiRle8 || hd.compression == kBiRle4) {
    hd.bits_length = image_size != 0 ? image_size : std::min(size - bits_offset, MaxRleBytes(hd.width, hd.height));
  } else {
    hd.bits_length = std::min<std::uint64_t>(size - bits_offset, FileRowBytes(hd.width, hd.bpp) * hd.height);
  }
  return hd;
}

[[noreturn]] void BadIndex(unsigned idx, std::size_t count) {
  Invalid("colour index " + std::to_string(idx) + " lies outside the colour table of " + std::to_string(count) +
          " entries");
}

// Uncompressed 1-, 2-, 4- and 8-bit rows. Every index must name a table entry.
void DecodePaletted(const Header& hd, const std::uint8_t* bits, std::size_t stride, TBitmap& bmp) {
  const int w = int(hd.width);
  const std::size_t count = hd.palette.size();
  const std::size_t used = (std::size_t(w) * std::size_t(hd.bpp) + 7) / 8;
  for (std::int64_t r = 0; r < hd.height; ++r) {
    const std::uint8_t* s = bits + std::size_t(r) * stride;
    std::uint8_t* d = bmp.ScanLine(int(hd.top_down ? r : hd.height - 1 - r));
    switch (hd.bpp) {
      case 8: {
        std::uint8_t top = 0;
        for (int x = 0; x < w; ++x) top = std::max(top, s[x]);
        if (top >= count) BadIndex(top, count);
        std::memcpy(d, s, used);
        break;
      }
      case 4: {
        unsigned top = 0;
        for (int x = 0; x < w; ++x) top = std::max(top, unsigned((x & 1) ? (s[x >> 1] & 0x0F) : (s[x >> 1] >> 4)));
        if (top >= count) BadIndex(top, count);
        std::memcpy(d, s, used);
        if (w & 1) d[used - 1] &= 0xF0;  // clear the unused low nibble
        break;
      }
      case 2: {
        // No 2-bit format: each index goes into a nibble of a 4-bit row.
        for (int x = 0; x < w; ++x) {
          const unsigned idx = (s[x >> 2] >> (6 - 2 * (x & 3))) & 3u;
          if (idx >= count) BadIndex(idx, count);
          std::uint8_t& byte = d[x >> 1];
          byte = (x & 1) ? std::uint8_t((byte & 0xF0) | idx) : std::uint8_t(idx << 4);
        }
        break;
      }
      case 1: {
        std::memcpy(d, s, used);
        if (w & 7) d[used - 1] &= std::uint8_t(0xFF00 >> (w & 7));  // clear the unused bits
        if (count < 2) {
          for (std::size_t i = 0; i < used; ++i)
            if (d[i] != 0) BadIndex(1, count);
        }
        break;
      }
      default:
        assert(false);
    }
  }
}

// RLE8 and RLE4: runs, absolute runs, end of line, delta moves and end of picture.
// Pixels that the data skips keep colour index 0. A run that goes on past the end of its
// row is cut there (some writers encode the padded row); a run below the last row, a
// delta off the picture, and data that ends before the picture does are refused.
void DecodeRle(const Header& hd, std::span<const std::uint8_t> data, TBitmap& bmp) {
  const bool rle4 = hd.compression == kBiRle4;
  const std::int64_t w = hd.width, h = hd.height;
  const std::size_t count = hd.palette.size();
  std::memset(bmp.Bits(), 0, bmp.RowBytes() * std::size_t(h));
  std::int64_t x = 0, y = 0;  // y counts rows from the bottom, as the file stores them
  auto put = [&](unsigned idx) {
    if (idx >= count) BadIndex(idx, count);
    if (x >= w) {  // past the row's end: cut off
      ++x;
      return;
    }
    std::uint8_t* row = bmp.Bits() + std::size_t(h - 1 - y) * bmp.RowBytes();
    if (rle4) {
      std::uint8_t& byte = row[x >> 1];
      byte = (x & 1) ? std::uint8_t((byte & 0xF0) | idx) : std::uint8_t((byte & 0x0F) | (idx << 4));
    } else {
      row[x] = std::uint8_t(idx);
    }
    ++x;
  };
  auto check_run = [&](std::int64_t n) {
    if (y >= h || x + n > 255 + w) Invalid("the RLE data runs off the picture");
  };
  std::size_t i = 0;
  const std::size_t n = data.size();
  for (;;) {
    if (i + 2 > n) {
      if (y >= h) return;  // complete, only the end-of-picture code is missing
      Invalid("the RLE data ends before the picture does");
    }
    const unsigned first = data[i], second = data[i + 1];
    i += 2;
    if (first > 0) {  // a run of `first` pixels
      check_run(first);
      for (unsigned k = 0; k < first; ++k) put(rle4 ? ((k & 1) ? (second & 0x0F) : (second >> 4)) : second);
      continue;
    }
    switch (second) {
      case 0:  // end of line
        x = 0;
        ++y;
        break;
      case 1:  // end of picture
        return;
      case 2: {  // delta
        if (i + 2 > n) Invalid("the RLE data ends inside a delta");
        x += data[i];
        y += data[i + 1];
        i += 2;
        if (x > w || y > h) Invalid("an RLE delta moves off the picture");
        break;
      }
      default: {  // an absolute run of `second` pixels, padded to a 16-bit boundary
        const std::size_t len = rle4 ? (second + 1) / 2 : second;
        const std::size_t padded = (len + 1) & ~std::size_t(1);
        if (i + len > n) Invalid("the RLE data ends inside an absolute run");
        check_run(second);
        for (unsigned k = 0; k < second; ++k) {
          const std::uint8_t v = data[i + (rle4 ? k / 2 : k)];
          put(rle4 ? ((k & 1) ? (v & 0x0F) : (v >> 4)) : v);
        }
        i += std::min(padded, n - i);
        break;
      }
    }
  }
}

bool IsMasks(const Header& hd, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
  return hd.masks[0] == r && hd.masks[1] == g && hd.masks[2] == b;
}

// Decodes the pixels of a parsed header from `pixels`, the bytes from the pixel offset on
// (at most hd.bits_length of them; fewer where the file ends).
TBitmap DecodePixels(Header hd, std::span<const std::uint8_t> pixels) {
  const std::uint8_t* bits = pixels.data();
  const int w = int(hd.width), h = int(hd.height);
  auto dest_row = [&](std::int64_t r) { return int(hd.top_down ? r : h - 1 - r); };

  if (hd.compression == kBiRle8 || hd.compression == kBiRle4) {
    TBitmap bmp(w, h, hd.bpp == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf4bit);
    bmp.SetPalette(hd.palette);
    DecodeRle(hd, pixels, bmp);
    return bmp;
  }

  const std::size_t stride = FileRowBytes(hd.width, hd.bpp);
  // The last row may lack its padding; every pixel must be there.
  const std::uint64_t need = std::uint64_t(stride) * std::uint64_t(h - 1) + (std::uint64_t(w) * hd.bpp + 7) / 8;
  if (need > pixels.size()) Invalid("the pixel data runs past the end of the file");

  if (hd.bpp <= 8) {
    TBitmap bmp(w, h, hd.bpp == 1 ? TPixelFormat::pf1bit : hd.bpp == 8 ? TPixelFormat::pf8bit : TPixelFormat::pf4bit);
    bmp.SetPalette(hd.palette);
    DecodePaletted(hd, bits, stride, bmp);
    return bmp;
  }

  if (hd.bpp == 24) {
    TBitmap bmp(w, h, TPixelFormat::pf24bit);
    const std::size_t used = std::size_t(w) * 3;
    for (int r = 0; r < h; ++r) std::memcpy(bmp.ScanLine(dest_row(r)), bits + std::size_t(r) * stride, used);
    return bmp;
  }

  if (hd.bpp == 16) {
    if (!hd.has_masks) {
      hd.masks[0] = 0x7C00;
      hd.masks[1] = 0x03E0;
      hd.masks[2] = 0x001F;
    }
    const bool is555 = IsMasks(hd, 0x7C00, 0x03E0, 0x001F);
    const bool is565 = IsMasks(hd, 0xF800, 0x07E0, 0x001F);
    if (is555 || is565) {
      TBitmap bmp(w, h, is555 ? TPixelFormat::pf15bit : TPixelFormat::pf16bit);
      const std::size_t used = std::size_t(w) * 2;
      for (int r = 0; r < h; ++r) std::memcpy(bmp.ScanLine(dest_row(r)), bits + std::size_t(r) * stride, used);
      return bmp;
    }
  } else {  // 32
    if (!hd.has_masks || IsMasks(hd, 0x00FF0000, 0x0000FF00, 0x000000FF)) {
      TBitmap bmp(w, h, TPixelFormat::pf32bit);
      for (int r = 0; r < h; ++r) {
        const std::uint8_t* s = bits + std::size_t(r) * stride;
        std::uint8_t* d = bmp.ScanLine(dest_row(r));
        // The fourth byte is no colour: cleared, a whole pixel at a time.
        for (int x = 0; x < w; ++x) {
          std::uint32_t v;
          std::memcpy(&v, s + 4 * std::size_t(x), 4);
          v &= kColourBytes;
          std::memcpy(d + 4 * std::size_t(x), &v, 4);
        }
      }
      return bmp;
    }
  }

  // Any other bit masks: channel by channel.
  const Channel red = MakeChannel(hd.masks[0], hd.bpp, "red");
  const Channel green = MakeChannel(hd.masks[1], hd.bpp, "green");
  const Channel blue = MakeChannel(hd.masks[2], hd.bpp, "blue");
  if ((red.mask & green.mask) || (red.mask & blue.mask) || (green.mask & blue.mask))
    Invalid("the colour bit masks overlap");
  if ((red.mask | green.mask | blue.mask) == 0) Invalid("the colour bit masks are all empty");
  const bool wide = hd.bpp == 32;
  TBitmap bmp(w, h, wide ? TPixelFormat::pf32bit : TPixelFormat::pf24bit);
  const std::size_t step = wide ? 4 : 3;
  for (int r = 0; r < h; ++r) {
    const std::uint8_t* s = bits + std::size_t(r) * stride;
    std::uint8_t* d = bmp.ScanLine(dest_row(r));
    for (int x = 0; x < w; ++x, d += step) {
      const std::uint32_t v = wide ? GetLe32(s + 4 * std::size_t(x)) : GetLe16(s + 2 * std::size_t(x));
      d[0] = blue.Of(v);
      d[1] = green.Of(v);
      d[2] = red.Of(v);
      if (wide) d[3] = 0;
    }
  }
  return bmp;
}

}  // namespace

TBitmap ReadBmp(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return TBitmap();
  const Header hd = ParseHeader(bytes, bytes.size());
  return DecodePixels(hd, bytes.subspan(std::size_t(hd.bits_offset), std::size_t(hd.bits_length)));
}

namespace {

// The largest colour index a paletted bitmap uses.
unsigned MaxIndex(const TBitmap& bmp) {
  const int w = bmp.Width(), bpp = BitsPerPixel(bmp.PixelFormat());
  unsigned top = 0;
  for (int y = 0; y < bmp.Height(); ++y) {
    const std::uint8_t* s = bmp.ScanLine(y);
    for (int x = 0; x < w; ++x) {
      const unsigned idx = bpp == 8   ? s[x]
                           : bpp == 4 ? ((x & 1) ? (s[x >> 1] & 0x0Fu) : unsigned(s[x >> 1] >> 4))
                                      : (s[x >> 3] >> (7 - (x & 7))) & 1u;
      top = std::max(top, idx);
    }
  }
  return top;
}

// A file being saved is handed to the file writer in pieces of about this size.
constexpr std::size_t kSaveChunkBytes = std::size_t(1) << 20;

// The BMP file of a non-empty bitmap. Without a sink, `out` receives the whole file;
// with one, `out` is a buffer handed to the sink and emptied whenever it holds a chunk,
// and at the end, so that saving a large picture takes no second copy of it.
void EmitBmp(const TBitmap& bmp, std::vector<std::uint8_t>& out, const ByteSink* sink) {
  const TPixelFormat pf = bmp.PixelFormat();
  const int w = bmp.Width(), h = bmp.Height();
  const int bpp = BitsPerPixel(pf);  // pf15bit and pf16bit: 16; pfDevice: 32
  const bool bitfields = pf == TPixelFormat::pf16bit;

  // The colour table: the bitmap's own, cut to what the bit count can index, and padded
  // with black when pixels use indexes beyond it (they show black, and a table must
  // name every index used).
  std::vector<TRGBQuad> table;
  if (IsPaletted(pf)) {
    const std::size_t full = std::size_t(1) << bpp;
    table.assign(bmp.Palette().begin(), bmp.Palette().begin() + std::ptrdiff_t(std::min(full, bmp.Palette().size())));
    const std::size_t needed = std::size_t(MaxIndex(bmp)) + 1;
    if (table.size() < needed) table.resize(needed);
  }

  const std::size_t stride = FileRowBytes(w, bpp);
  const std::size_t used = (std::size_t(w) * std::size_t(bpp) + 7) / 8;
  const std::size_t header = 14 + 40 + (bitfields ? 12 : 0) + 4 * table.size();
  const std::uint64_t image = std::uint64_t(stride) * std::uint64_t(h);
  const std::uint64_t total = header + image;
  // kMaxPixels × 4 bytes stays far below the 4 GiB that the size fields can hold.
  assert(total <= std::numeric_limits<std::uint32_t>::max());

  const std::size_t capacity = sink ? std::max(header, kSaveChunkBytes) + stride : std::size_t(total);
  try {
    out.reserve(capacity);
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError("Out of memory: cannot allocate " + std::to_string(capacity) + " bytes for a BMP file");
  }
  AdviseHugePages(out.data(), out.capacity());
  out.push_back('B');
  out.push_back('M');
  PutLe32(out, std::uint32_t(total));
  PutLe32(out, 0);  // reserved
  PutLe32(out, std::uint32_t(header));
  PutLe32(out, 40);
  PutLe32(out, std::uint32_t(w));
  PutLe32(out, std::uint32_t(h));
  PutLe16(out, 1);  // planes
  PutLe16(out, unsigned(bpp));
  PutLe32(out, bitfields ? kBiBitfields : kBiRgb);
  PutLe32(out, std::uint32_t(image));
  PutLe32(out, 0);  // horizontal and vertical density: unknown
  PutLe32(out, 0);
  PutLe32(out, std::uint32_t(table.size()));
  PutLe32(out, 0);  // important colours: all
  if (bitfields) {
    PutLe32(out, 0xF800);
    PutLe32(out, 0x07E0);
    PutLe32(out, 0x001F);
  }
  for (const TRGBQuad& q : table) {
    out.push_back(q.blue);
    out.push_back(q.green);
    out.push_back(q.red);
    out.push_back(0);
  }
  assert(out.size() == header);

  // Rows bottom-up; the bits of a partial last byte past the width, and the padding, are 0.
  const std::size_t pad = stride - used;
  const int tail_bits = int((std::size_t(w) * std::size_t(bpp)) % 8);
  const std::uint8_t tail_mask = std::uint8_t(0xFF00 >> tail_bits);
  for (int y = h - 1; y >= 0; --y) {
    const std::uint8_t* row = bmp.ScanLine(y);
    out.insert(out.end(), row, row + used);
    if (tail_bits) out.back() &= tail_mask;
    out.insert(out.end(), pad, std::uint8_t(0));
    if (sink && (out.size() >= kSaveChunkBytes || y == 0)) {
      (*sink)(out);
      out.clear();
    }
  }
}

}  // namespace

std::vector<std::uint8_t> WriteBmp(const TBitmap& bmp) {
  std::vector<std::uint8_t> out;
  if (bmp.Width() > 0 && bmp.Height() > 0) EmitBmp(bmp, out, nullptr);
  return out;
}

TBitmap LoadBmpFile(const std::filesystem::path& path) {
  // The header first, then only the pixel data it announces: a file that is no BMP, or
  // one followed by gigabytes of anything, costs a few kilobytes to refuse or read.
  const InputFile file(path);
  if (file.Size() == 0) return TBitmap();
  const std::vector<std::uint8_t> head = file.Read(0, std::size_t(std::min<std::uint64_t>(file.Size(), kHeadBytes)));
  const Header hd = ParseHeader(head, file.Size());
  return DecodePixels(hd, file.Read(hd.bits_offset, std::size_t(hd.bits_length)));
}

void SaveBmpFile(const TBitmap& bmp, const std::filesystem::path& path) {
  WriteFileAtomicallyInPieces(path, [&](const ByteSink& sink) {
    if (bmp.Width() <= 0 || bmp.Height() <= 0) return;  // an empty bitmap: a file of 0 bytes
    std::vector<std::uint8_t> buffer;
    EmitBmp(bmp, buffer, &sink);
  });
}

void TBitmap::LoadFromFile(const std::filesystem::path& path) { *this = LoadBmpFile(path); }

void TBitmap::SaveToFile(const std::filesystem::path& path) const { SaveBmpFile(*this, path); }

}  // namespace platform
