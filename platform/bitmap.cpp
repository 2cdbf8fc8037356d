/*
 * Keeps a picture as one block of pixel rows, top row first, in layouts from 1 to 32 bits per
 * pixel, and resizes, converts, fills and copies it. A row is found at the block start plus y
 * times the row length, so size, format, row length and block have to change together; Resize and
 * SetSizeForOverwrite are where new dimensions take effect. Single-pixel access decodes or packs
 * one colour, while format conversion, Render and GetDIBits32 read whole rows through
 * BgraRowReader, which turns each layout into blue, green, red and a fixed fourth byte. Heavy row
 * loops are handed to ParallelRows in ranges of rows, which works because rows do not share bytes.
 */
#include "platform/bitmap.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <new>

#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/memory.h"
#include "platform/parallel.h"

namespace platform {

std::string_view PixelFormatName(TPixelFormat pf) {
  switch (pf) {
    case TPixelFormat::pfDevice:
      return "pfDevice";
    case TPixelFormat::pf1bit:
      return "pf1bit";
    case TPixelFormat::pf4bit:
      return "pf4bit";
    case TPixelFormat::pf8bit:
      return "pf8bit";
    case TPixelFormat::pf15bit:
      return "pf15bit";
    case TPixelFormat::pf16bit:
      return "pf16bit";
    case TPixelFormat::pf24bit:
      return "pf24bit";
    case TPixelFormat::pf32bit:
      return "pf32bit";
  }
  return "pfCustom";
}

// Gives storage size, not colour depth: 15-bit pixels take 16 bits, and pfDevice is stored exactly
// like pf32bit. A value outside the named formats also counts as 32.
int BitsPerPixel(TPixelFormat pf) {
  switch (pf) {
    case TPixelFormat::pf1bit:
      return 1;
    case TPixelFormat::pf4bit:
      return 4;
    case TPixelFormat::pf8bit:
      return 8;
    case TPixelFormat::pf15bit:
    case TPixelFormat::pf16bit:
      return 16;
    case TPixelFormat::pf24bit:
      return 24;
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice:
      return 32;
  }
  return 32;
}

bool IsPaletted(TPixelFormat pf) {
  return pf == TPixelFormat::pf1bit || pf == TPixelFormat::pf4bit || pf == TPixelFormat::pf8bit;
}

// Builds the palette used when a paletted bitmap has none of its own: 2, 16 or 256 entries. Other
// formats get an empty one.
std::vector<TRGBQuad> DefaultPalette(TPixelFormat pf) {
  std::vector<TRGBQuad> pal;
  // Takes red, green, blue but stores blue first, with the reserved byte 0.
  auto add = [&pal](int r, int g, int b) {
    pal.push_back(TRGBQuad{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), 0});
  };
  switch (pf) {
    case TPixelFormat::pf1bit:
      add(0, 0, 0);
      add(255, 255, 255);
      break;
    case TPixelFormat::pf4bit: {
      static constexpr int vga[16][3] = {{0, 0, 0},       {128, 0, 0},   {0, 128, 0},   {128, 128, 0},
                                         {0, 0, 128},     {128, 0, 128}, {0, 128, 128}, {128, 128, 128},
                                         {192, 192, 192}, {255, 0, 0},   {0, 255, 0},   {255, 255, 0},
                                         {0, 0, 255},     {255, 0, 255}, {0, 255, 255}, {255, 255, 255}};
      for (const auto& c : vga) add(c[0], c[1], c[2]);
      break;
    }
    case TPixelFormat::pf8bit:
      // A 6 x 6 x 6 colour cube fills indexes 0 to 215. Each channel steps by 51, so a colour sits
      // at r * 36 + g * 6 + b, and white (5, 5, 5) is index 215.
      for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
          for (int b = 0; b < 6; ++b) add(r * 51, g * 51, b * 51);
      // 40 greys between the cube's levels.
      for (int i = 0; i < 40; ++i) {
        // Runs from 6 (i = 0) to 248 (i = 39). None of these values is a multiple of 51, so no
        // grey repeats a cube entry, and 216 + 40 fills the 256 entries exactly.
        const int v = (i + 1) * 255 / 41;
        add(v, v, v);
      }
      break;
    default:
      break;
  }
  return pal;
}

namespace {
// Rounds a row up to whole 32-bit words. Five pixels of 24 bits are 120 bits, which gives 4 words
// or 16 bytes, the last one being padding. The width is widened to size_t before multiplying so
// that large widths do not overflow an int.
std::size_t RowBytesFor(int width, TPixelFormat pf) {
  return ((std::size_t(width) * std::size_t(BitsPerPixel(pf)) + 31) / 32) * 4;
}

// Allocates a pixel block and reports a failed allocation as OutOfMemoryError, with the size in
// the message.
template <class Store = std::vector<std::uint8_t>>
Store AllocatePixels(std::size_t bytes) {
  try {
    Store v;
    // Reserving first gives an address to advise on before resize can touch the memory; the later
    // resize stays within this capacity, so the advised block is the one returned.
    v.reserve(bytes);
    AdviseHugePages(v.data(), bytes);
    v.resize(bytes);
    return v;
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError("Out of memory: cannot allocate " + std::to_string(bytes) + " bytes of pixels");
  }
}

// Copies `rows` rows of `row_bytes` bytes, large blocks on several threads.
void CopyRows(std::uint8_t* dst, const std::uint8_t* src, int rows, std::size_t row_bytes) {
  // The second argument is the amount of work in bytes, here doubled because each byte is both
  // read and written. Source and destination must have the same row length, since padding is
  // copied along with the pixels.
  ParallelRows(rows, std::uint64_t(rows) * row_bytes * 2, [&](int y0, int y1) {
    std::memcpy(dst + std::size_t(y0) * row_bytes, src + std::size_t(y0) * row_bytes, std::size_t(y1 - y0) * row_bytes);
  });
}
}  // namespace

TBitmap::TBitmap(int width, int height, TPixelFormat pf) : format_(pf) {
  if (IsPaletted(pf)) palette_ = DefaultPalette(pf);
  SetSize(width, height);
}

// Gives a bitmap whose pixels have no defined content, so the caller must write each of them
// before reading. Row padding is already zeroed.
TBitmap TBitmap::ForOverwrite(int width, int height, TPixelFormat pf) {
  TBitmap b;
  b.format_ = pf;
  if (IsPaletted(pf)) b.palette_ = DefaultPalette(pf);
  b.Resize(width, height, NewPixels::Unset);
  return b;
}

TBitmap::TBitmap(const TBitmap& other)
    : TGraphic(other),
      width_(other.width_),
      height_(other.height_),
      format_(other.format_),
      row_bytes_(other.row_bytes_),
      palette_(other.palette_) {
  // A bitmap without pixels can still have a width or a height, which the initialisers above have
  // copied; only the block is skipped.
  if (!other.data_.empty()) {
    data_ = AllocatePixels<detail::PixelStore>(other.data_.size());
    CopyRows(data_.data(), other.data_.data(), height_, row_bytes_);
  }
}

// Reuses the present block when the byte counts match, even if the dimensions differ. Otherwise it
// builds a full copy first and moves it in, so a failed allocation leaves this bitmap as it was.
TBitmap& TBitmap::operator=(const TBitmap& other) {
  if (this == &other) return *this;
  if (!other.data_.empty() && data_.size() == other.data_.size()) {
    // Same block size: the memory this bitmap already has takes the copy.
    CopyRows(data_.data(), other.data_.data(), other.height_, other.row_bytes_);
    width_ = other.width_;
    height_ = other.height_;
    format_ = other.format_;
    row_bytes_ = other.row_bytes_;
    palette_ = other.palette_;
    return *this;
  }
  TBitmap copy(other);
  return *this = std::move(copy);
}

// New area comes up white and the overlapping top-left part is kept. Setting the size it already
// has changes nothing, so this cannot be used to clear a bitmap.
void TBitmap::SetSize(int width, int height) { Resize(width, height, NewPixels::White); }

// Changes the size without keeping the picture. A block with enough capacity is reused, which
// saves an allocation when one bitmap is resized repeatedly; the old bytes then remain under a
// possibly different row length and mean nothing until overwritten.
void TBitmap::SetSizeForOverwrite(int width, int height) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  const std::size_t new_row = RowBytesFor(width, format_);
  const std::size_t bytes = width == 0 || height == 0 ? 0 : new_row * std::size_t(height);
  // An empty size, a block that is too small or too many pixels go through a new bitmap. Starting
  // from an empty one avoids copying the old overlap, and if Resize throws, this bitmap is still
  // untouched.
  if (bytes == 0 || bytes > data_.capacity() || std::int64_t(width) * std::int64_t(height) > kMaxPixels) {
    TBitmap fresh;
    fresh.format_ = format_;
    fresh.palette_ = palette_;
    fresh.Resize(width, height, NewPixels::Unset);
    *this = std::move(fresh);
    return;
  }
  data_.resize(bytes);  // within the capacity: no allocation, nothing written
  width_ = width;
  height_ = height;
  row_bytes_ = new_row;
  // Rounded down, so a partly used last byte is cleared with the padding. Ten 1-bit pixels have 1
  // whole byte in a 4-byte row, and bytes 1 to 3 are zeroed.
  const std::size_t whole_bytes = std::size_t(width) * std::size_t(BitsPerPixel(format_)) / 8;
  if (whole_bytes < new_row)
    for (int y = 0; y < height; ++y)
      std::memset(data_.data() + std::size_t(y) * new_row + whole_bytes, 0, new_row - whole_bytes);
}

// Builds the new block completely, copies the overlap into it and only then replaces the members,
// so an allocation failure leaves the old picture and size in place.
void TBitmap::Resize(int width, int height, NewPixels fill) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  // Negative sizes have become 0 by now. An empty bitmap gives its memory back but remembers the
  // other dimension.
  if (width == 0 || height == 0) {
    width_ = width;
    height_ = height;
    row_bytes_ = RowBytesFor(width, format_);
    data_.clear();
    data_.shrink_to_fit();
    return;
  }
  // The product is taken in 64 bits because two large ints would overflow before the comparison.
  if (std::int64_t(width) * std::int64_t(height) > kMaxPixels) {
    throw OutOfMemoryError("Out of memory: a bitmap of " + std::to_string(width) + " x " + std::to_string(height) +
                           " pixels is too large");
  }
  if (width == width_ && height == height_) return;

  const std::size_t new_row = RowBytesFor(width, format_);
  detail::PixelStore fresh = AllocatePixels<detail::PixelStore>(new_row * std::size_t(height));
  // Every byte of a white block is written here, row padding included, so files written
  // later never carry stale memory; a block for overwriting gets its padding zeroed.
  std::uint8_t paletted_byte = 0xFF;
  if (IsPaletted(format_)) {
    if (palette_.empty()) palette_ = DefaultPalette(format_);
    // The index of the nearest colour to white.
    TBitmap probe;
    // NearestIndex consults just the palette, so the probe needs no pixels.
    probe.format_ = format_;
    probe.palette_ = palette_;
    const unsigned idx = probe.NearestIndex(clWhite);
    const int bpp = BitsPerPixel(format_);
    paletted_byte = 0;
    // Repeats the index across one byte so that memset can fill whole rows. At 4 bits, index 2
    // becomes 0x22; at 8 bits the loop runs once and the default palette gives 215.
    for (int i = 0; i < 8 / bpp; ++i) paletted_byte = std::uint8_t((paletted_byte << bpp) | idx);
  }
  const TPixelFormat pf = format_;
  const std::size_t whole_bytes = std::size_t(width) * std::size_t(BitsPerPixel(pf)) / 8;
  ParallelRows(height, std::uint64_t(new_row) * std::uint64_t(height), [&](int y0, int y1) {
    std::uint8_t* rows = fresh.data() + std::size_t(y0) * new_row;
    const std::size_t bytes = std::size_t(y1 - y0) * new_row;
    if (fill == NewPixels::Unset) {
      // Only the padding (and a partial last byte) is set; touching every page here lets
      // the kernel clear the new pages on all these threads rather than on the first
      // writer's.
      constexpr std::size_t kPage = 4096;
      // These zeros land among the pixels, which does no harm: the content is unset, and the kept
      // area is copied in after this loop has finished.
      for (std::size_t i = 0; i < bytes; i += kPage) rows[i] = 0;
      if (whole_bytes < new_row)
        for (int y = y0; y < y1; ++y)
          std::memset(fresh.data() + std::size_t(y) * new_row + whole_bytes, 0, new_row - whole_bytes);
    } else if (pf == TPixelFormat::pf32bit || pf == TPixelFormat::pfDevice) {
      const std::uint32_t white = 0x00FFFFFFu;  // blue, green, red 255, reserved 0
      for (std::size_t i = 0; i < bytes; i += 4) std::memcpy(rows + i, &white, 4);
    } else if (pf == TPixelFormat::pf15bit) {
      // White is 0x7FFF here, low byte first with the top bit clear, so a plain 0xFF fill would
      // set the unused bit. Afterwards p stands at the end of the pixels, and an odd width leaves
      // 2 bytes of padding to zero.
      for (int y = y0; y < y1; ++y) {
        std::uint8_t* p = fresh.data() + std::size_t(y) * new_row;
        for (int x = 0; x < width; ++x, p += 2) {
          p[0] = 0xFF;
          p[1] = 0x7F;
        }
        std::memset(p, 0, new_row - std::size_t(width) * 2);
      }
    } else {
      // 16-bit and 24-bit white is all ones, so one memset covers pixels and padding alike.
      std::memset(rows, IsPaletted(pf) ? paletted_byte : 0xFF, bytes);
    }
  });

  // Keep the overlapping top-left area.
  const int keep_h = std::min(height, height_);
  // width_, height_ and row_bytes_ still describe the old block here; they must not be updated
  // until the copy is done.
  const int keep_w = std::min(width, width_);
  if (keep_h > 0 && keep_w > 0) {
    const int bpp = BitsPerPixel(format_);
    const std::size_t full_bytes = std::size_t(keep_w) * std::size_t(bpp) / 8;
    const int rest_bits = int((std::size_t(keep_w) * std::size_t(bpp)) % 8);
    for (int y = 0; y < keep_h; ++y) {
      const std::uint8_t* s = data_.data() + std::size_t(y) * row_bytes_;
      std::uint8_t* d = fresh.data() + std::size_t(y) * new_row;
      std::memcpy(d, s, full_bytes);
      if (rest_bits) {
        // Takes the leading bits from the old row and leaves the rest as filled. Keeping 10 pixels
        // of 1 bit copies 1 byte and leaves 2 bits: 0xFF00 >> 2 ends in 0xC0, so the top two bits
        // are old and the lower six new.
        const std::uint8_t mask = std::uint8_t(0xFF00 >> rest_bits);
        d[full_bytes] = std::uint8_t((s[full_bytes] & mask) | (d[full_bytes] & ~mask));
      }
    }
  }
  data_ = std::move(fresh);
  width_ = width;
  height_ = height;
  row_bytes_ = new_row;
}

// Stored indexes are not remapped, so existing pixels take whatever colours the new entries hold.
void TBitmap::SetPalette(std::vector<TRGBQuad> palette) { palette_ = std::move(palette); }

// The pointer covers one row of row_bytes_ bytes and stops being valid once the block is replaced,
// as by a resize or a format change. Zero width is refused too, because there is then no block to
// point into.
std::uint8_t* TBitmap::ScanLine(int y) {
  if (y < 0 || y >= height_ || width_ == 0) throw InvalidGraphicOperation("Scan line index out of range");
  return data_.data() + std::size_t(y) * row_bytes_;
}

const std::uint8_t* TBitmap::ScanLine(int y) const {
  if (y < 0 || y >= height_ || width_ == 0) throw InvalidGraphicOperation("Scan line index out of range");
  return data_.data() + std::size_t(y) * row_bytes_;
}

// Does not check x and y, so the caller must keep them inside the bitmap. Formats without a case
// go to GetPixel, which has to decode those itself; sending them back here would never end.
TColor TBitmap::GetPixelSlow(int x, int y) const {
  const std::uint8_t* row = data_.data() + std::size_t(y) * row_bytes_;
  auto from_index = [this](unsigned idx) -> TColor {
    // A pixel may hold an index beyond a short palette; it reads as black.
    if (idx >= palette_.size()) return clBlack;
    const TRGBQuad& q = palette_[idx];
    return RGB(q.red, q.green, q.blue);
  };
  switch (format_) {
    case TPixelFormat::pf1bit:
      // The leftmost pixel is the top bit of its byte: x = 10 is in byte 1, shifted right by 5.
      return from_index((row[x >> 3] >> (7 - (x & 7))) & 1u);
    case TPixelFormat::pf4bit:
      // Even columns are in the high four bits, odd ones in the low four.
      return from_index((x & 1) ? (row[x >> 1] & 0x0Fu) : (row[x >> 1] >> 4));
    case TPixelFormat::pf8bit:
      return from_index(row[x]);
    case TPixelFormat::pf15bit: {
      const unsigned v = GetLe16(row + 2 * x);
      return RGB(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
    }
    case TPixelFormat::pf16bit: {
      const unsigned v = GetLe16(row + 2 * x);
      return RGB(Expand5((v >> 11) & 31), Expand6((v >> 5) & 63), Expand5(v & 31));
    }
    default:
      return GetPixel(x, y);
  }
}

// Picks the entry with the smallest squared distance over red, green and blue. On a tie the lowest
// index wins, and an empty palette gives 0. The largest distance, 3 * 255 * 255 = 195075, fits
// easily in a long.
std::uint8_t TBitmap::NearestIndex(TColor c) const {
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  int best = 0;
  long best_d = std::numeric_limits<long>::max();
  for (std::size_t i = 0; i < palette_.size() && i < 256; ++i) {
    const long dr = palette_[i].red - r, dg = palette_[i].green - g, db = palette_[i].blue - b;
    const long d = dr * dr + dg * dg + db * db;
    if (d < best_d) {
      best_d = d;
      best = int(i);
      if (d == 0) break;
    }
  }
  return std::uint8_t(best);
}

// Like GetPixelSlow, expects x and y in range. In paletted formats the colour is replaced by its
// nearest entry, so reading the pixel back may give a different colour.
void TBitmap::SetPixelSlow(int x, int y, TColor c) {
  std::uint8_t* row = data_.data() + std::size_t(y) * row_bytes_;
  switch (format_) {
    case TPixelFormat::pf1bit: {
      // The mask keeps the index within its one bit, so the write cannot disturb neighbouring
      // pixels in the byte.
      const unsigned idx = NearestIndex(c) & 1u;
      const std::uint8_t bit = std::uint8_t(0x80 >> (x & 7));
      row[x >> 3] = std::uint8_t(idx ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit));
      return;
    }
    case TPixelFormat::pf4bit: {
      const unsigned idx = NearestIndex(c) & 0x0Fu;
      std::uint8_t& byte = row[x >> 1];
      byte = (x & 1) ? std::uint8_t((byte & 0xF0) | idx) : std::uint8_t((byte & 0x0F) | (idx << 4));
      return;
    }
    case TPixelFormat::pf8bit:
      row[x] = NearestIndex(c);
      return;
    case TPixelFormat::pf15bit: {
      // Drops the low three bits of each channel: red 255, green 128, blue 8 become 31, 16, 1 and
      // pack to 0x7E01.
      const unsigned v =
          (unsigned(GetRValue(c) >> 3) << 10) | (unsigned(GetGValue(c) >> 3) << 5) | unsigned(GetBValue(c) >> 3);
      StoreLe16(row + 2 * x, v);
      return;
    }
    case TPixelFormat::pf16bit: {
      // Green keeps six bits here, so the same 255, 128, 8 become 31, 32, 1 and pack to 0xFC01.
      const unsigned v =
          (unsigned(GetRValue(c) >> 3) << 11) | (unsigned(GetGValue(c) >> 2) << 5) | unsigned(GetBValue(c) >> 3);
      StoreLe16(row + 2 * x, v);
      return;
    }
    default:
      SetPixel(x, y, c);
  }
}

// Converts into a second bitmap and moves it in at the end, so the source stays readable
// throughout and survives a failed allocation. A paletted target gets the default palette, not
// colours chosen from the picture.
void TBitmap::SetPixelFormat(TPixelFormat pf) {
  if (pf == format_) return;
  TBitmap out;
  out.format_ = pf;
  if (IsPaletted(pf)) out.palette_ = DefaultPalette(pf);
  // Every pixel of the converted bitmap is written below; formats of whole bytes per pixel
  // therefore skip the white fill (sub-byte rows keep it, for their spare bits).
  out.Resize(width_, height_, BitsPerPixel(pf) >= 8 ? NewPixels::Unset : NewPixels::White);
  const bool src32 = format_ == TPixelFormat::pf32bit || format_ == TPixelFormat::pfDevice;
  const bool dst32 = pf == TPixelFormat::pf32bit || pf == TPixelFormat::pfDevice;
  // Rows are converted independently (no two rows share a byte), large pictures on
  // several threads. The colours are read through BgraRowReader; a 32-bit bitmap to
  // another 32-bit one is a copy.
  const BgraRowReader reader(*this, 0);
  const std::uint64_t bytes = std::uint64_t(row_bytes_ + out.row_bytes_) * std::uint64_t(height_);
  ParallelRows(height_, bytes, [&](int y0, int y1) {
    // One scratch row for each range of rows, so threads do not share it. A 32-bit target is
    // written directly and needs none.
    std::vector<std::uint8_t> line(dst32 ? 0 : std::size_t(width_) * 4);
    for (int y = y0; y < y1; ++y) {
      const std::uint8_t* s = data_.data() + std::size_t(y) * row_bytes_;
      std::uint8_t* d = out.data_.data() + std::size_t(y) * out.row_bytes_;
      if (src32 && dst32) {
        // Neither side has row padding at 32 bits. Unlike the reader, this copy carries the fourth
        // byte over unchanged.
        std::memcpy(d, s, std::size_t(width_) * 4);
      } else if (dst32) {
        reader.Read(y, 0, width_, d);  // blue, green, red, 0
      } else {
        reader.Read(y, 0, width_, line.data());
        const std::uint8_t* p = line.data();
        if (pf == TPixelFormat::pf24bit) {
          for (int x = 0; x < width_; ++x, p += 4, d += 3) {
            d[0] = p[0];
            d[1] = p[1];
            d[2] = p[2];
          }
        } else {
          // The scratch row has blue first, hence the reversed arguments. SetPixel then does the
          // packing or the palette search for the target format.
          for (int x = 0; x < width_; ++x, p += 4) out.SetPixel(x, y, RGB(p[2], p[1], p[0]));
        }
      }
    }
  });
  *this = std::move(out);
}

// Right and bottom are exclusive. The rectangle is clipped to the bitmap, and an empty or inverted
// one draws nothing.
void TBitmap::FillRect(const TRect& r, TColor c) {
  const int x0 = std::max(r.left, 0), y0 = std::max(r.top, 0);
  const int x1 = std::min(r.right, width_), y1 = std::min(r.bottom, height_);
  if (x0 >= x1 || y0 >= y1) return;
  if (c == clInvalid) c = clBlack;
  if (format_ == TPixelFormat::pf24bit) {
    for (int y = y0; y < y1; ++y) {
      std::uint8_t* p = data_.data() + std::size_t(y) * row_bytes_ + std::size_t(x0) * 3;
      for (int x = x0; x < x1; ++x, p += 3) {
        // A TColor has red in its low byte and blue in bits 16 to 23, while the row stores blue
        // first.
        p[0] = std::uint8_t(c >> 16);
        p[1] = std::uint8_t(c >> 8);
        p[2] = std::uint8_t(c);
      }
    }
    return;
  }
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) SetPixel(x, y, c);
}

// Copies a rectangle without scaling, cutting off whatever falls outside. A zero or negative w or
// h copies nothing.
void TBitmap::BitBlt(int dx, int dy, int w, int h, const TBitmap& src, int sx, int sy, const TRect* clip) {
  // Destination range, clipped to this bitmap, the clip rectangle and the source.
  std::int64_t x0 = dx, y0 = dy, x1 = std::int64_t(dx) + w, y1 = std::int64_t(dy) + h;
  x0 = std::max<std::int64_t>(x0, 0);
  y0 = std::max<std::int64_t>(y0, 0);
  x1 = std::min<std::int64_t>(x1, width_);
  y1 = std::min<std::int64_t>(y1, height_);
  if (clip) {
    x0 = std::max<std::int64_t>(x0, clip->left);
    y0 = std::max<std::int64_t>(y0, clip->top);
    x1 = std::min<std::int64_t>(x1, clip->right);
    y1 = std::min<std::int64_t>(y1, clip->bottom);
  }
  // Adding ox or oy to a destination coordinate gives the source coordinate. With dx = 0 and sx =
  // -3, ox is -3, so x0 rises to 3, where source column 0 is read.
  const std::int64_t ox = std::int64_t(sx) - dx, oy = std::int64_t(sy) - dy;
  x0 = std::max<std::int64_t>(x0, -ox);
  y0 = std::max<std::int64_t>(y0, -oy);
  x1 = std::min<std::int64_t>(x1, src.width_ - ox);
  y1 = std::min<std::int64_t>(y1, src.height_ - oy);
  if (x0 >= x1 || y0 >= y1) return;
  // Raw bytes are copied just for matching 24-bit and 32-bit layouts. Paletted bitmaps go by
  // colour even in the same format, because equal indexes can mean different colours in two
  // palettes.
  const bool fast = src.format_ == format_ && (format_ == TPixelFormat::pf24bit || format_ == TPixelFormat::pf32bit ||
                                               format_ == TPixelFormat::pfDevice);
  for (std::int64_t y = y0; y < y1; ++y) {
    if (fast) {
      const std::size_t bpp = std::size_t(BitsPerPixel(format_) / 8);
      std::memcpy(data_.data() + std::size_t(y) * row_bytes_ + std::size_t(x0) * bpp,
                  src.data_.data() + std::size_t(y + oy) * src.row_bytes_ + std::size_t(x0 + ox) * bpp,
                  std::size_t(x1 - x0) * bpp);
    } else {
      for (std::int64_t x = x0; x < x1; ++x) SetPixel(int(x), int(y), src.GetPixel(int(x + ox), int(y + oy)));
    }
  }
}

void TBitmap::Draw(int x, int y, const TBitmap& src) { BitBlt(x, y, src.width_, src.height_, src, 0, 0, nullptr); }

// Produces tightly packed rows, top row first, with four bytes per pixel. An empty bitmap returns
// its dimensions and no pixels.
Raster TBitmap::Render() const {
  Raster r;
  r.width = width_;
  r.height = height_;
  if (width_ <= 0 || height_ <= 0) return r;
  r.bgra.resize(std::size_t(width_) * std::size_t(height_) * 4);
  const BgraRowReader reader(*this);
  const std::size_t out_row = std::size_t(width_) * 4;
  ParallelRows(height_, std::uint64_t(row_bytes_ + out_row) * std::uint64_t(height_), [&](int y0, int y1) {
    for (int y = y0; y < y1; ++y) reader.Read(y, 0, width_, r.bgra.data() + std::size_t(y) * out_row);
  });
  return r;
}

// Compares decoded colours, so bitmaps of different formats or palettes can be equal. It stops at
// the first difference.
bool TBitmap::SameColours(const TBitmap& other) const {
  if (width_ != other.width_ || height_ != other.height_) return false;
  for (int y = 0; y < height_; ++y)
    for (int x = 0; x < width_; ++x)
      if (GetPixel(x, y) != other.GetPixel(x, y)) return false;
  return true;
}

// Keeps a pointer to the bitmap, which must outlive the reader, but copies the palette now; a
// palette set later is not seen. Each table entry is a finished output pixel, so paletted rows
// need one four-byte copy per pixel.
BgraRowReader::BgraRowReader(const TBitmap& bmp, std::uint8_t fourth) : bmp_(&bmp), fourth_(fourth) {
  const std::vector<TRGBQuad>& palette = bmp.Palette();
  for (std::size_t i = 0; i < 256; ++i) {
    if (i < palette.size()) {
      table_[i][0] = palette[i].blue;
      table_[i][1] = palette[i].green;
      table_[i][2] = palette[i].red;
    }
    table_[i][3] = fourth;
  }
}

namespace {

// Four bytes at `s` with the fourth replaced by `fourth`, written to `d`.
inline void Store3And(std::uint8_t* d, const std::uint8_t* s, std::uint8_t fourth) {
  // On a little-endian machine the fourth byte in memory is the top byte of the word, so one mask
  // and one OR replace it.
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t v = 0;
    std::memcpy(&v, s, 4);
    v = (v & 0x00FFFFFFu) | (std::uint32_t(fourth) << 24);
    std::memcpy(d, &v, 4);
  } else {
    d[0] = s[0];
    d[1] = s[1];
    d[2] = s[2];
    d[3] = fourth;
  }
}

}  // namespace

// Writes columns x0 up to but not including x1, four bytes each, starting at out. Nothing is
// range-checked: the row and columns must exist and out must have room. It changes no member, so
// several threads can share one reader.
void BgraRowReader::Read(int y, int x0, int x1, std::uint8_t* out) const {
  const TBitmap& bmp = *bmp_;
  const std::uint8_t* row = bmp.Bits() + std::size_t(y) * bmp.RowBytes();
  int x = x0;
  switch (bmp.PixelFormat()) {
    case TPixelFormat::pf1bit:
      for (; x < x1; ++x, out += 4) std::memcpy(out, table_[(row[x >> 3] >> (7 - (x & 7))) & 1], 4);
      return;
    case TPixelFormat::pf4bit:
      for (; x < x1; ++x, out += 4) std::memcpy(out, table_[(x & 1) ? (row[x >> 1] & 15) : (row[x >> 1] >> 4)], 4);
      return;
    case TPixelFormat::pf8bit:
      for (; x < x1; ++x, out += 4) std::memcpy(out, table_[row[x]], 4);
      return;
    case TPixelFormat::pf15bit:
      for (; x < x1; ++x, out += 4) {
        const unsigned v = GetLe16(row + 2 * x);
        out[0] = Expand5(v & 31);
        out[1] = Expand5((v >> 5) & 31);
        out[2] = Expand5((v >> 10) & 31);
        out[3] = fourth_;
      }
      return;
    case TPixelFormat::pf16bit:
      for (; x < x1; ++x, out += 4) {
        const unsigned v = GetLe16(row + 2 * x);
        out[0] = Expand5(v & 31);
        out[1] = Expand6((v >> 5) & 63);
        out[2] = Expand5((v >> 11) & 31);
        out[3] = fourth_;
      }
      return;
    case TPixelFormat::pf24bit: {
      const std::uint8_t* s = row + std::size_t(x) * 3;
      if constexpr (std::endian::native == std::endian::little) {
        // Four pixels from three words, inside their own twelve bytes.
        const std::uint32_t high = std::uint32_t(fourth_) << 24;
        // The second pixel takes its blue from the top byte of w[0] and green and red from the low
        // half of w[1]; the third is split likewise between w[1] and w[2]. For 10 pixels this runs
        // twice and leaves 2 to the loop below, so it does not read past the row.
        for (; x + 4 <= x1; x += 4, s += 12, out += 16) {
          std::uint32_t w[3];
          std::memcpy(w, s, 12);
          const std::uint32_t p[4] = {(w[0] & 0xFFFFFFu) | high, (((w[0] >> 24) | (w[1] << 8)) & 0xFFFFFFu) | high,
                                      (((w[1] >> 16) | (w[2] << 16)) & 0xFFFFFFu) | high, (w[2] >> 8) | high};
          std::memcpy(out, p, 16);
        }
      }
      for (; x < x1; ++x, s += 3, out += 4) {
        out[0] = s[0];
        out[1] = s[1];
        out[2] = s[2];
        out[3] = fourth_;
      }
      return;
    }
    case TPixelFormat::pf32bit:
    case TPixelFormat::pfDevice:
      for (const std::uint8_t* s = row + std::size_t(x) * 4; x < x1; ++x, s += 4, out += 4) Store3And(out, s, fourth_);
      return;
  }
}

// Returns the picture as 32-bit rows with the bottom row first and the fourth byte 0. With a
// height of 3, output row 0 is bitmap row 2. An empty bitmap gives an empty block.
detail::PixelStore GetDIBits32(const TBitmap& bmp) {
  const int w = bmp.Width(), h = bmp.Height();
  if (w <= 0 || h <= 0) return {};
  auto block = AllocatePixels<detail::PixelStore>(std::size_t(w) * std::size_t(h) * 4);
  const BgraRowReader reader(bmp, 0);
  const std::size_t out_row = std::size_t(w) * 4;
  ParallelRows(h, std::uint64_t(bmp.RowBytes() + out_row) * std::uint64_t(h), [&](int d0, int d1) {
    for (int d = d0; d < d1; ++d) reader.Read(h - 1 - d, 0, w, block.data() + std::size_t(d) * out_row);
  });
  return block;
}

}  // namespace platform
