/*
 * Checks the BMP reader, probe and writer from several sides. Hand-built files, whose header
 * fields a test can set independently of the bytes that follow, go through ReadBmp and are
 * compared with colours worked out separately, or must raise InvalidGraphicError. Bitmaps with
 * known pixels go through WriteBmp or SaveToFile and are inspected byte by byte or read back. The
 * last tests compare with the bmpsuite pictures and ImageMagick's convert, and skip what they
 * cannot check when the suite folder or the tool is absent. Tests share no mutable state, and
 * those that need files work in a temporary folder.
 */
#include "platform/bmp_codec.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <QImage>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <string>

#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/testing/pictures.h"
#include "platform/testing/temp_folder.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ---------------------------------------------------------------------------------------
// BMP files built in code, with every field under the test's control.

struct BmpFields {
  // Selects the layout that Build writes: 12 gives the core header, and any other value gives the
  // 40 bytes of INFO fields, cut or zero-filled to this size. Thus 16 ends right after the bit
  // count, and 64 adds 24 zero bytes.
  std::uint32_t header_size = 40;
  // A negative height marks rows stored top-down. After a 12-byte header only the low 16 bits of
  // both values are written.
  std::int32_t width = 1, height = 1;
  std::uint16_t planes = 1, bpp = 24;
  std::uint32_t compression = 0;
  // 0 means not stated: the header check then skips this field.
  std::uint32_t image_size = 0;
  std::int32_t xdens = 2835, ydens = 2835;
  // 0 leaves the reader to take a full table, or as many entries as fit before the pixel data. It
  // is independent of palette.size(), so a test can make the two disagree.
  std::uint32_t colours_used = 0;
  std::vector<std::uint32_t> masks;  // after a 40-byte header, inside a larger one
  std::vector<TRGBQuad> palette;     // 3 bytes an entry after a 12-byte header
  Bytes bits;
  // When unset, Build writes the true values. When set, only the number in the header changes: the
  // bytes of the file stay where they are.
  std::optional<std::uint32_t> file_size, bits_offset;  // to make the header lie

  // Assembles the file in three parts, the information header `h`, then `extra` (masks and colour
  // table), then the pixel bytes, and puts the 14-byte file header in front last, because its
  // offset and size depend on the lengths of the others.
  Bytes Build() const {
    Bytes h;
    // The core header has no fields for compression, sizes, densities or colour count, so whatever
    // a test sets there is not written.
    if (header_size == 12) {
      PutLe32(h, 12);
      PutLe16(h, unsigned(width));
      PutLe16(h, unsigned(height));
      PutLe16(h, planes);
      PutLe16(h, bpp);
    } else {
      PutLe32(h, header_size);
      PutLe32(h, std::uint32_t(width));
      PutLe32(h, std::uint32_t(height));
      PutLe16(h, planes);
      PutLe16(h, bpp);
      PutLe32(h, compression);
      PutLe32(h, image_size);
      PutLe32(h, std::uint32_t(xdens));
      PutLe32(h, std::uint32_t(ydens));
      PutLe32(h, colours_used);
      PutLe32(h, 0);
      // Masks follow the 40 bytes of INFO fields directly, so three of them fill a 52-byte header
      // exactly and four a 56-byte one. This must come before the resize, which pads the larger
      // headers with zeros.
      if (header_size > 40)
        for (std::uint32_t m : masks) PutLe32(h, m);
      // Forces the stated length even where no real header has it: with size 0 nothing of the
      // fields remains, and with 41 one stray zero byte follows them.
      h.resize(header_size);
    }
    Bytes extra;
    // After a 40-byte header the masks are no part of it but stand between header and colour
    // table, so they count towards the pixel offset through `extra`.
    if (header_size == 40)
      for (std::uint32_t m : masks) PutLe32(extra, m);
    for (const TRGBQuad& q : palette) {
      extra.push_back(q.blue);
      extra.push_back(q.green);
      extra.push_back(q.red);
      // The fourth, reserved byte of an entry exists only after headers other than the 12-byte
      // one.
      if (header_size != 12) extra.push_back(0);
    }
    // The true start of the pixels. With a 40-byte header and four colours it is 14 + 40 + 16 =
    // 70.
    const std::uint32_t offset = std::uint32_t(14 + h.size() + extra.size());
    Bytes out{'B', 'M'};
    PutLe32(out, file_size.value_or(std::uint32_t(offset + bits.size())));
    PutLe32(out, 0);
    PutLe32(out, bits_offset.value_or(offset));
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), extra.begin(), extra.end());
    out.insert(out.end(), bits.begin(), bits.end());
    return out;
  }
};

// Takes the channels in red, green, blue order, while the struct's initialiser lists blue first,
// as the file stores them.
TRGBQuad Quad(int r, int g, int b) { return TRGBQuad{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), 0}; }
TColor ColourOf(const TRGBQuad& q) { return RGB(q.red, q.green, q.blue); }

// Makes `n` colours whose red values do not repeat within the first 256 entries, since 37 is odd,
// so a wrong index shows as a wrong colour. From entry 256 on the colours start over. Entry 0 is
// (0, 255, 0), not black, so a pixel left at index 0 differs from one drawn black.
std::vector<TRGBQuad> TestPalette(std::size_t n) {
  std::vector<TRGBQuad> p;
  for (std::size_t i = 0; i < n; ++i) p.push_back(Quad(int(i * 37 % 256), int(255 - i % 256), int(i * 11 % 256)));
  return p;
}

// ---------------------------------------------------------------------------------------
// Reading: every row layout.

// A raw pixel value that encodes x and y, for a given bit count.
std::uint32_t RawPixel(int bpp, int x, int y) {
  // Results for 1, 4 and 8 bits stay within what the bit count can index, so a palette of 2^bpp
  // entries covers them. The 16-bit value packs three 5-bit channels and leaves the top bit clear.
  switch (bpp) {
    case 1:
      return unsigned(x + y) & 1u;
    case 4:
      return unsigned(x * 3 + y * 5) % 16u;
    case 8:
      return unsigned(x * 37 + y * 11) & 255u;
    case 16:
      return (unsigned(x * 7 + y) & 31u) << 10 | (unsigned(x + y * 5) & 31u) << 5 | (unsigned(x * 3 + 1) & 31u);
    case 24:
      // The red part may outgrow its byte: x = 8, y = 0 gives 320, of which the file keeps the low
      // 8 bits, 64. ExpectedColour masks the channels in the same way.
      return unsigned(x * 40 + y) << 16 | unsigned(y * 50 + 3) << 8 | unsigned(x + y * 3 + 7);
    default:
      // The fourth byte is deliberately not zero, so a reader that let it into the colour would
      // fail the comparison.
      return 0xAB000000u | unsigned(x * 40 + y) << 16 | unsigned(y * 50 + 3) << 8 | unsigned(x + y * 3 + 7);
  }
}

// The file's rows for RawPixel, with junk in every padding bit.
Bytes EncodeRows(int bpp, int w, int h, bool top_down) {
  // Rows round up to whole 32-bit units. Five 4-bit pixels take 20 bits, and (20 + 31) / 32 * 4 =
  // 4 bytes.
  const std::size_t stride = (std::size_t(w) * std::size_t(bpp) + 31) / 32 * 4;
  // Padding bytes keep this 0xEE, so a reader that took padding for pixels would show wrong
  // colours.
  Bytes bits(stride * std::size_t(h), 0xEE);
  for (int r = 0; r < h; ++r) {
    // `r` counts rows in file order and `y` in picture order from the top. In a bottom-up file of
    // three rows the first one stored is y = 2.
    const int y = top_down ? r : h - 1 - r;
    std::uint8_t* row = bits.data() + std::size_t(r) * stride;
    if (bpp < 8) std::fill(row, row + (w * bpp + 7) / 8, std::uint8_t(0xFF));  // junk past the width
    for (int x = 0; x < w; ++x) {
      const std::uint32_t v = RawPixel(bpp, x, y);
      if (bpp < 8) {
        // Pixels fill a byte from its high bits down. With 4 bits, x = 0 gets shift 4 and x = 1
        // shift 0; with 1 bit, x = 9 lands in byte 1 at shift 6.
        const int per = 8 / bpp, shift = 8 - bpp * (x % per + 1);
        std::uint8_t& byte = row[x / per];
        // The pixel's bits are cleared before the value goes in, because the used bytes were set
        // to ones; a plain OR would leave the junk in the picture.
        byte = std::uint8_t((byte & ~(((1u << bpp) - 1) << shift)) | (v << shift));
      } else {
        // Multi-byte pixels are stored low byte first, which puts blue first for 24 and 32 bits.
        for (int k = 0; k < bpp / 8; ++k)
          row[std::size_t(x) * std::size_t(bpp / 8) + std::size_t(k)] = std::uint8_t(v >> (8 * k));
      }
    }
  }
  return bits;
}

// Derives the colour from RawPixel and the palette alone, without the reader. `pal` needs an entry
// for each index RawPixel can return. The 16-bit case expects 5-bit channels widened by Expand5,
// and the last line drops the fourth byte and any overflow of red.
TColor ExpectedColour(int bpp, const std::vector<TRGBQuad>& pal, int x, int y) {
  const std::uint32_t v = RawPixel(bpp, x, y);
  if (bpp <= 8) return ColourOf(pal[v]);
  if (bpp == 16) return RGB(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
  return RGB(int(v >> 16) & 255, int(v >> 8) & 255, int(v) & 255);
}

TEST(BmpRead, EveryBitCountWidthAndRowOrder) {
  const struct {
    int bpp;
    TPixelFormat pf;
  } kinds[] = {{1, TPixelFormat::pf1bit},   {4, TPixelFormat::pf4bit},   {8, TPixelFormat::pf8bit},
               {16, TPixelFormat::pf15bit}, {24, TPixelFormat::pf24bit}, {32, TPixelFormat::pf32bit}};
  for (const auto& kind : kinds) {
    for (int w : {1, 2, 3, 5, 9}) {
      for (bool top_down : {false, true}) {
        SCOPED_TRACE("bpp " + std::to_string(kind.bpp) + " width " + std::to_string(w) + (top_down ? " top-down" : ""));
        const int h = 3;
        BmpFields s;
        s.width = w;
        // The sign carries only the row order: the decoded bitmap must still report a height of 3.
        s.height = top_down ? -h : h;
        s.bpp = std::uint16_t(kind.bpp);
        // The table is full because RawPixel may return any index of the bit count. colours_used
        // stays 0, so the reader has to find the size itself.
        if (kind.bpp <= 8) s.palette = TestPalette(std::size_t(1) << kind.bpp);
        s.bits = EncodeRows(kind.bpp, w, h, top_down);
        const TBitmap b = ReadBmp(s.Build());
        ASSERT_EQ(b.Width(), w);
        ASSERT_EQ(b.Height(), h);
        EXPECT_EQ(b.PixelFormat(), kind.pf);
        if (kind.bpp <= 8) {
          EXPECT_EQ(b.Palette(), s.palette);
        }
        for (int y = 0; y < h; ++y)
          for (int x = 0; x < w; ++x)
            ASSERT_EQ(b.GetPixel(x, y), ExpectedColour(kind.bpp, s.palette, x, y)) << x << "," << y;
      }
    }
  }
}

TEST(BmpRead, ZeroBytesGiveAnEmptyBitmap) {
  const TBitmap b = ReadBmp({});
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
}

TEST(BmpRead, ShortAndOversizedColourTables) {
  // Three entries for an 8-bit picture, then 300 (only 256 can be named).
  BmpFields s;
  s.width = 3;
  s.bpp = 8;
  // One row of three indexes, 2 0 1, and one byte of padding.
  s.bits = {2, 0, 1, 0};
  s.palette = {Quad(1, 2, 3), Quad(4, 5, 6), Quad(7, 8, 9)};
  s.colours_used = 3;
  TBitmap b = ReadBmp(s.Build());
  EXPECT_EQ(b.Palette().size(), 3u);
  EXPECT_EQ(b.GetPixel(0, 0), RGB(7, 8, 9));
  EXPECT_EQ(b.GetPixel(1, 0), RGB(1, 2, 3));

  // Build puts the pixels after all 300 entries, at 14 + 40 + 1200 = 1254. Cutting the table to
  // 256 must therefore not move the place the pixels are read from, which the next GetPixel check
  // shows.
  s.palette = TestPalette(300);
  s.colours_used = 300;
  b = ReadBmp(s.Build());
  EXPECT_EQ(b.Palette().size(), 256u);
  EXPECT_EQ(b.GetPixel(2, 0), ColourOf(s.palette[1]));

  // No count given: the full table, or what fits before the pixels.
  s.colours_used = 0;
  s.palette = TestPalette(256);
  EXPECT_EQ(ReadBmp(s.Build()).Palette().size(), 256u);
  // Only 5 * 4 = 20 bytes lie between header and pixels, so the table ends at five entries
  // although 8 bits could index 256.
  s.palette = TestPalette(5);
  EXPECT_EQ(ReadBmp(s.Build()).Palette().size(), 5u);
}

TEST(BmpRead, TwoBitPicturesBecomeFourBit) {
  BmpFields s;
  s.width = 5;
  s.bpp = 2;
  s.palette = {Quad(10, 0, 0), Quad(0, 20, 0), Quad(0, 0, 30), Quad(40, 40, 40)};
  s.bits = {0b00011011, 0b10111111, 0, 0};  // 0 1 2 3 2, junk after the width
  const TBitmap b = ReadBmp(s.Build());
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf4bit);
  // The table keeps its four entries and is not filled up to the 16 that the new format could
  // index.
  EXPECT_EQ(b.Palette(), s.palette);
  const int idx[] = {0, 1, 2, 3, 2};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(b.GetPixel(x, 0), ColourOf(s.palette[std::size_t(idx[x])])) << x;
}

TEST(BmpRead, Os2CoreHeader) {
  // 12-byte header: 16-bit sizes, 3-byte colour table entries, always a full table ...
  BmpFields s;
  s.header_size = 12;
  s.width = 3;
  s.height = 2;
  s.bpp = 8;
  // 256 entries of three bytes put the pixels at 14 + 12 + 768 = 794.
  s.palette = TestPalette(256);
  // Two rows of three indexes with a padding byte each. The first is the bottom one, so index 5
  // appears at (0, 1) and 252 at (2, 0).
  s.bits = {5, 6, 7, 0, 250, 251, 252, 0};
  TBitmap b = ReadBmp(s.Build());
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(b.GetPixel(0, 1), ColourOf(s.palette[5]));
  EXPECT_EQ(b.GetPixel(2, 0), ColourOf(s.palette[252]));
  // ... unless the pixels begin earlier: then the table is what fits.
  s.palette = TestPalette(253);
  // The table now ends after 253 entries, which still covers the highest index used, 252.
  b = ReadBmp(s.Build());
  EXPECT_EQ(b.Palette().size(), 253u);
  EXPECT_EQ(b.GetPixel(2, 0), ColourOf(s.palette[252]));

  s.bpp = 24;
  s.palette.clear();
  s.height = 1;
  // Three pixels of three bytes, padded from 9 to 12. The third pixel is 7, 8, 9 in blue, green,
  // red order, hence RGB(9, 8, 7).
  s.bits = {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0};
  b = ReadBmp(s.Build());
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(b.GetPixel(2, 0), RGB(9, 8, 7));
}

TEST(BmpRead, BitFieldsAndLaterHeaders) {
  const struct Case {
    const char* what;
    std::uint32_t header_size, bpp, compression;
    // In the order red, green, blue and, where present, alpha. Build puts them after a 40-byte
    // header or inside a larger one.
    std::vector<std::uint32_t> masks;
    // The raw value of the one pixel, of which the low bpp / 8 bytes go into the file.
    std::uint32_t pixel;
    TPixelFormat pf;
    // A channel of n bits becomes value * 255 / (2^n - 1), rounded. With the 4444 masks 0xAF80
    // gives red 15 and green 8, so 255 and 136, while the top digit A lies outside the masks. With
    // 2-3-1 masks 0x2B gives 2 of 3, 5 of 7 and 1 of 1, so 170, 182 and 255. In the 10-bit case
    // 512 of 1023 is 127.6 and becomes 128.
    TColor colour;
  } cases[] = {
      {"565 bit fields",
       40,
       16,
       3,
       {0xF800, 0x07E0, 0x001F},
       0xF81F | (33u << 5),
       TPixelFormat::pf16bit,
       RGB(255, Expand6(33), 255)},
      {"555 bit fields",
       40,
       16,
       3,
       {0x7C00, 0x03E0, 0x001F},
       (3u << 10) | (7u << 5) | 30u,
       TPixelFormat::pf15bit,
       RGB(Expand5(3), Expand5(7), Expand5(30))},
      {"16-bit default is 555", 40, 16, 0, {}, (31u << 10) | 1u, TPixelFormat::pf15bit, RGB(255, 0, Expand5(1))},
      {"4444 masks", 40, 16, 3, {0x0F00, 0x00F0, 0x000F}, 0xAF80, TPixelFormat::pf24bit, RGB(255, 136, 0)},
      {"2-3-1 masks", 40, 16, 3, {0x30, 0x0E, 0x01}, 0x2B, TPixelFormat::pf24bit, RGB(170, 182, 255)},
      {"32-bit standard masks",
       40,
       32,
       3,
       {0xFF0000, 0xFF00, 0xFF},
       0xAA112233,
       TPixelFormat::pf32bit,
       RGB(0x11, 0x22, 0x33)},
      {"32-bit reversed masks",
       40,
       32,
       3,
       {0xFF, 0xFF00, 0xFF0000},
       0x00112233,
       TPixelFormat::pf32bit,
       RGB(0x33, 0x22, 0x11)},
      {"10-10-10 masks",
       40,
       32,
       3,
       {0x3FF00000, 0xFFC00, 0x3FF},
       (1023u << 20) | (512u << 10) | 1u,
       TPixelFormat::pf32bit,
       RGB(255, 128, 0)},
      {"alpha bit fields after a 40-byte header",
       40,
       32,
       6,
       {0xFF00, 0xFF0000, 0xFF000000, 0xFF},
       0x11223344,
       TPixelFormat::pf32bit,
       RGB(0x33, 0x22, 0x11)},
      {"V2 header holds the masks",
       52,
       32,
       3,
       {0xFF000000, 0xFF0000, 0xFF00},
       0x11223344,
       TPixelFormat::pf32bit,
       RGB(0x11, 0x22, 0x33)},
      {"V3 header", 56, 16, 3, {0xF800, 0x07E0, 0x001F, 0}, 0xFFFF, TPixelFormat::pf16bit, clWhite},
      {"V4 header, plain RGB ignores its masks",
       108,
       32,
       0,
       {0xFF, 0xFF00, 0xFF0000, 0},
       0x00112233,
       TPixelFormat::pf32bit,
       RGB(0x11, 0x22, 0x33)},
      {"V5 header with masks",
       124,
       32,
       3,
       {0xFF, 0xFF00, 0xFF0000, 0},
       0x00112233,
       TPixelFormat::pf32bit,
       RGB(0x33, 0x22, 0x11)},
      {"OS/2 2.x header", 64, 24, 0, {}, 0x112233, TPixelFormat::pf24bit, RGB(0x11, 0x22, 0x33)},
      {"OS/2 2.x short header", 16, 24, 0, {}, 0x112233, TPixelFormat::pf24bit, RGB(0x11, 0x22, 0x33)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    BmpFields s;
    s.header_size = c.header_size;
    s.bpp = std::uint16_t(c.bpp);
    s.compression = c.compression;
    s.masks = c.masks;
    // Makes one row of four bytes for any bit count: the pixel low byte first, then zeros. A
    // 16-bit pixel is followed by two padding bytes.
    for (unsigned k = 0; k < 4; ++k) s.bits.push_back(k < c.bpp / 8 ? std::uint8_t(c.pixel >> (8 * k)) : 0);
    const TBitmap b = ReadBmp(s.Build());
    EXPECT_EQ(b.PixelFormat(), c.pf);
    EXPECT_EQ(b.GetPixel(0, 0), c.colour);
  }
}

// ---------------------------------------------------------------------------------------
// RLE.

TEST(BmpRead, Rle8RunsAbsoluteRunsDeltasAndEnds) {
  BmpFields s;
  s.width = 6;
  s.height = 4;
  s.bpp = 8;
  s.compression = 1;
  s.palette = {Quad(0, 0, 0), Quad(100, 0, 0), Quad(0, 100, 0), Quad(0, 0, 100)};
  // Codes come in pairs. A first byte above 0 repeats the second that many times. After a first
  // byte of 0, the second means end of line (0), end of picture (1), delta (2) or, from 3 up, that
  // many literal indexes.
  s.bits = {3, 1,              // bottom row: three of 1,
            0, 3, 2, 3, 1, 0,  // then 2 3 1 as an absolute run, padded to an even length
            0, 0,              // end of line
            0, 2, 2, 1,        // delta: right 2, up 1 (the second row stays index 0)
            2, 3,              // 3 3 at x = 2, 3 of the third row
            0, 0, 6, 2,        // the top row all 2
            0, 1};             // end of picture
  const TBitmap b = ReadBmp(s.Build());
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf8bit);
  // The rows here run from the top, the reverse of the codes. The delta starts at x = 0 of the
  // second row from the bottom, so that row gets no pixel at all and the next one begins at x = 2.
  const int expect[4][6] = {{2, 2, 2, 2, 2, 2}, {0, 0, 3, 3, 0, 0}, {0, 0, 0, 0, 0, 0}, {1, 1, 1, 2, 3, 1}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(b.GetPixel(x, y), ColourOf(s.palette[std::size_t(expect[y][x])])) << x << "," << y;
}

TEST(BmpRead, Rle4OddRunsAndDelta) {
  BmpFields s;
  s.width = 5;
  s.height = 2;
  s.bpp = 4;
  s.compression = 2;
  s.palette = TestPalette(16);
  // An RLE4 run takes the two halves of its byte in turn, so 3, 0x67 gives 6 7 6. The delta then
  // moves from x = 3 to x = 4 within the row, and the 8 fills the last column.
  s.bits = {0, 5,    0x12, 0x34, 0x50, 0,  // bottom row: absolute 1 2 3 4 5 (3 bytes, padded)
            0, 0,                          // end of line
            3, 0x67,                       // 6 7 6
            0, 2,    1,    0,              // skip one pixel
            1, 0x80,                       // 8
            0, 1};
  const TBitmap b = ReadBmp(s.Build());
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf4bit);
  // The 0 at x = 3 is the pixel that the delta skipped.
  const int expect[2][5] = {{6, 7, 6, 0, 8}, {1, 2, 3, 4, 5}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x)
      EXPECT_EQ(b.GetPixel(x, y), ColourOf(s.palette[std::size_t(expect[y][x])])) << x << "," << y;
}

TEST(BmpRead, RleThatLeavesThePictureIsRefused) {
  const struct {
    const char* what;
    // Codes for a picture 4 wide and 2 high with four colours. The first case ends both rows with
    // an end of line, which counts as complete; { 4, 1 } alone fills one row and stops, which does
    // not.
    Bytes data;
    // The line is drawn between runs and deltas. A run too long for its row is merely cut, but a
    // delta that lands outside the picture is refused, as are pixels after the last row, codes
    // that break off and an index past the table.
    bool valid;
  } cases[] = {
      {"complete without the end code", {4, 1, 0, 0, 4, 2, 0, 0}, true},
      {"end code at once", {0, 1}, true},
      {"run past the right edge is cut at the row's end", {5, 1, 0, 1}, true},
      {"run after the last row", {4, 1, 0, 0, 4, 1, 0, 0, 1, 1, 0, 1}, false},
      {"absolute run past the right edge is cut too", {0, 5, 1, 1, 1, 1, 1, 0, 0, 1}, true},
      {"delta off the right edge", {0, 2, 5, 0, 0, 1}, false},
      {"delta off the top", {0, 2, 0, 3, 0, 1}, false},
      {"data ends inside the picture", {4, 1}, false},
      {"data ends inside a delta", {0, 2, 1}, false},
      {"data ends inside an absolute run", {0, 4, 1, 2}, false},
      {"index beyond the colour table", {4, 7, 0, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BmpFields s;
    s.width = 4;
    s.height = 2;
    s.bpp = 8;
    s.compression = 1;
    s.palette = TestPalette(4);
    s.bits = c.data;
    if (c.valid) {
      EXPECT_NO_THROW(ReadBmp(s.Build()));
    } else {
      EXPECT_THROW(ReadBmp(s.Build()), InvalidGraphicError);
    }
  }
}

// OS/2 2.x RLE24: a run is its length and one pixel's blue, green and red bytes; an
// absolute run three bytes a pixel, padded to 16 bits; deltas and ends as in RLE8.
TEST(BmpRead, Os2Rle24RunsAbsoluteRunsDeltasAndEnds) {
  BmpFields s;
  s.header_size = 64;
  s.width = 5;
  s.height = 3;
  s.bpp = 24;
  s.compression = 4;
  // The pixel bytes are blue, green, red, so the run of 1, 2, 3 is RGB(3, 2, 1). The absolute run
  // begins at x = 3, where two of its three pixels fit. The reader still has to step over all nine
  // bytes and the padding byte, or the next codes would be misread.
  s.bits = {3,    0x01, 0x02, 0x03,                          // bottom row: three of A,
            0,    3,    0x11, 0x12, 0x13, 0x21, 0x22, 0x23,  // then B C D absolute (D past the edge),
            0x31, 0x32, 0x33, 0,                             // 9 bytes padded to 10
            0,    0,                                         // end of line
            0,    2,    1,    1,                             // delta: right 1, up 1 (a row stays black)
            7,    0x41, 0x42, 0x43,                          // E from x = 1 on, cut at the edge
            0,    1};
  const TBitmap b = ReadBmp(s.Build());
  ASSERT_EQ(b.Width(), 5);
  ASSERT_EQ(b.Height(), 3);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  const TColor k = RGB(0, 0, 0), a = RGB(3, 2, 1), bb = RGB(0x13, 0x12, 0x11), c = RGB(0x23, 0x22, 0x21),
               e = RGB(0x43, 0x42, 0x41);
  // After the end of line the delta leads from x = 0 of the middle row to x = 1 of the top row.
  // That leaves the middle row and the top-left pixel black, and of the run of seven, four pixels
  // fit.
  const TColor expect[3][5] = {{k, e, e, e, e}, {k, k, k, k, k}, {a, a, a, bb, c}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(b.GetPixel(x, y), expect[y][x]) << x << "," << y;
}

TEST(BmpRead, Os2Rle24ThatLeavesThePictureOrLiesIsRefused) {
  // Two code bytes, nine pixel bytes and one of padding. The case that drops the last two bytes
  // thus lacks the padding and also one byte of the third pixel.
  const Bytes abs3 = {0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0};  // an absolute run of three, padded
  // Joins byte strings, so that a case can put further codes after abs3.
  const auto cat = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const struct {
    const char* what;
    Bytes data;
    bool valid;
  } cases[] = {
      {"complete without the end code", {2, 1, 2, 3, 0, 0, 2, 4, 5, 6, 0, 0}, true},
      {"end code at once", {0, 1}, true},
      {"run past the right edge is cut at the row's end", {9, 1, 2, 3, 0, 1}, true},
      {"absolute run past the right edge is cut too", cat({abs3, {0, 1}}), true},
      {"data ends inside a run", {2, 1, 2}, false},
      {"data ends inside an absolute run", Bytes(abs3.begin(), abs3.end() - 2), false},
      {"run after the last row", {2, 1, 2, 3, 0, 0, 2, 1, 2, 3, 0, 0, 1, 1, 1, 1, 0, 1}, false},
      {"delta off the right edge", {0, 2, 3, 0, 0, 1}, false},
      {"delta off the top", {0, 2, 0, 3, 0, 1}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The bit count is left at its default of 24, the one this compression needs.
    BmpFields s;
    s.header_size = 64;
    s.width = 2;
    s.height = 2;
    s.compression = 4;
    s.bits = c.data;
    if (c.valid) {
      EXPECT_NO_THROW(ReadBmp(s.Build()));
    } else {
      EXPECT_THROW(ReadBmp(s.Build()), InvalidGraphicError);
    }
  }
  // Headers: RLE24 needs 24 bits, an OS/2 2.x header and rows stored bottom-up.
  const struct {
    const char* what;
    std::uint32_t header_size;
    std::uint16_t bpp;
    std::int32_t height;
    // Part of the expected message. Since several faults raise the same exception type, the text
    // shows that the refusal came from the intended check.
    const char* error;
  } headers[] = {
      {"8 bits", 64, 8, 2, "RLE24 compression needs 24 bits per pixel"},
      {"stored top-down", 64, 24, -2, "a compressed bitmap cannot be stored top-down"},
      {"a Windows header, where 4 is JPEG", 40, 24, 2, "JPEG-compressed bitmaps are not supported"},
  };
  for (const auto& h : headers) {
    SCOPED_TRACE(h.what);
    BmpFields s;
    s.header_size = h.header_size;
    s.width = 2;
    s.height = h.height;
    s.bpp = h.bpp;
    s.compression = 4;
    // The 8-bit case gets a colour table, as an 8-bit picture has, so that its conflict with RLE24
    // is the point under test.
    if (h.bpp == 8) s.palette = TestPalette(4);
    // Complete and valid RLE24 data for a 2 x 2 picture, so the header alone gives cause for
    // refusal.
    s.bits = {2, 1, 2, 3, 0, 0, 2, 1, 2, 3, 0, 1};
    try {
      ReadBmp(s.Build());
      // Reached only if ReadBmp returns. Without it, an accepted file would pass the test
      // unnoticed.
      ADD_FAILURE() << "accepted";
    } catch (const InvalidGraphicError& e) {
      EXPECT_NE(std::string(e.what()).find(h.error), std::string::npos) << e.what();
    }
  }
}

// Some writers (ImageMagick among them) encode each row at its padded width: the run
// that covers the padding goes past the row's end, and only the picture's pixels count.
TEST(BmpRead, RleRowsEncodedWithTheirPaddingKeepThePicture) {
  BmpFields s;
  s.width = 3;
  s.height = 2;
  s.bpp = 8;
  s.compression = 1;
  s.palette = TestPalette(4);
  // The width is 3 but the rows are coded as 4 pixels. The second run of the bottom row gives a 2
  // at x = 2 and one more that must be dropped. If that one wrapped into the next row, the top row
  // would start with 2 instead of 3.
  s.bits = {2, 1, 2, 2, 0, 0,         // bottom row: 1 1 2 | 2 (padding)
            1, 3, 3, 0, 0, 0, 0, 1};  // top row: 3 0 0 | 0
  const TBitmap b = ReadBmp(s.Build());
  ASSERT_EQ(b.Width(), 3);
  // Reads the stored indexes directly, so the comparison does not depend on the colour table.
  const std::uint8_t* top = b.ScanLine(0);
  const std::uint8_t* bottom = b.ScanLine(1);
  EXPECT_EQ((std::vector<int>{top[0], top[1], top[2]}), (std::vector<int>{3, 0, 0}));
  EXPECT_EQ((std::vector<int>{bottom[0], bottom[1], bottom[2]}), (std::vector<int>{1, 1, 2}));
}

// ---------------------------------------------------------------------------------------
// Headers that lie.

BmpFields ValidEightBit() {
  // The starting point for tests that spoil one thing at a time. Its pixels begin at 14 + 40 + 16
  // = 70, and with two rows of four bytes the file has 78. The indexes use the whole four-colour
  // table, and the byte after each three is padding.
  BmpFields s;
  s.width = 3;
  s.height = 2;
  s.bpp = 8;
  s.palette = TestPalette(4);
  s.colours_used = 4;
  s.bits = {0, 1, 2, 0, 3, 2, 1, 0};
  return s;
}

TEST(BmpRead, HeadersThatLieAreRefused) {
  using Edit = std::function<void(BmpFields&)>;
  const struct {
    const char* what;
    // Changes the fields before Build runs, so file size and pixel offset follow the edit unless
    // it overrides them. Some cases miss by very little: five colours need 20 bytes where 16 fit,
    // and six pixel bytes are one fewer than the 4 + 3 the picture needs.
    Edit edit;
  } cases[] = {
      {"header size 41", [](BmpFields& s) { s.header_size = 41; }},
      {"header size 0", [](BmpFields& s) { s.header_size = 0; }},
      {"two planes", [](BmpFields& s) { s.planes = 2; }},
      {"bit count 3", [](BmpFields& s) { s.bpp = 3; }},
      {"bit count 0", [](BmpFields& s) { s.bpp = 0; }},
      {"width 0", [](BmpFields& s) { s.width = 0; }},
      {"negative width", [](BmpFields& s) { s.width = -3; }},
      {"height 0", [](BmpFields& s) { s.height = 0; }},
      {"height -2^31", [](BmpFields& s) { s.height = std::numeric_limits<std::int32_t>::min(); }},
      {"more pixels than the limit", [](BmpFields& s) { s.width = s.height = 1 << 15; }},
      {"width x height overflows 32 bits", [](BmpFields& s) { s.width = s.height = 0x7FFFFFFF; }},
      {"a big picture in a small file", [](BmpFields& s) { s.width = s.height = 1 << 14; }},
      {"one row too many", [](BmpFields& s) { s.height = 3; }},
      {"pixel data one byte short", [](BmpFields& s) { s.bits.resize(6); }},
      {"file size larger than the file", [](BmpFields& s) { s.file_size = 1000; }},
      {"pixel offset past the end", [](BmpFields& s) { s.bits_offset = 5000; }},
      {"pixel offset inside the header", [](BmpFields& s) { s.bits_offset = 30; }},
      {"colour table overlapping the pixels", [](BmpFields& s) { s.colours_used = 5; }},
      {"huge colour count", [](BmpFields& s) { s.colours_used = 0x12341234; }},
      {"image size past the end", [](BmpFields& s) { s.image_size = 0x7EEEEEEE; }},
      {"impossible density", [](BmpFields& s) { s.xdens = 30000000; }},
      {"negative density", [](BmpFields& s) { s.ydens = -1; }},
      {"index beyond the colour table", [](BmpFields& s) { s.bits[4] = 4; }},
      {"RLE8 with 4 bits", [](BmpFields& s) { s.compression = 1, s.bpp = 4; }},
      {"RLE4 with 8 bits", [](BmpFields& s) { s.compression = 2; }},
      {"RLE stored top-down",
       [](BmpFields& s) {
         // An end code at once is accepted in a bottom-up picture, so the negative height is what
         // makes this file invalid.
         s.compression = 1, s.height = -2, s.bits = {0, 1};
       }},
      {"JPEG inside", [](BmpFields& s) { s.compression = 4; }},
      {"PNG inside", [](BmpFields& s) { s.compression = 5; }},
      {"unknown compression", [](BmpFields& s) { s.compression = 7; }},
      {"bit fields with 8 bits",
       [](BmpFields& s) {
         // The masks themselves are sound, one separate bit each; it is the 8-bit format that
         // cannot have them.
         s.compression = 3, s.masks = {1, 2, 4};
       }},
      {"core header with 16 bits", [](BmpFields& s) { s.header_size = 12, s.bpp = 16, s.palette.clear(); }},
      {"OS/2 2.x Huffman", [](BmpFields& s) { s.header_size = 64, s.compression = 3, s.bpp = 1; }},
      {"bit fields without room for masks",
       [](BmpFields& s) { s.compression = 3, s.bpp = 16, s.palette.clear(), s.colours_used = 0, s.bits = {}; }},
      {"overlapping masks",
       [](BmpFields& s) {
         // Red and green share the bit 0x0800. The 16 bytes are what two rows of three 16-bit
         // pixels need, so the file is not refused for being short.
         s.compression = 3, s.bpp = 16, s.palette.clear(), s.colours_used = 0, s.masks = {0xF800, 0x0FE0, 0x1F},
         s.bits.resize(16);
       }},
      {"mask with a hole",
       [](BmpFields& s) {
         // 0x0500 has bits 8 and 10 set and bit 9 clear, so green is not one run of bits.
         s.compression = 3, s.bpp = 16, s.palette.clear(), s.colours_used = 0, s.masks = {0xF000, 0x0500, 0x1F},
         s.bits.resize(16);
       }},
      {"mask beyond 16 bits",
       [](BmpFields& s) {
         // The red mask lies in bits 16 to 20, which a 16-bit pixel does not have.
         s.compression = 3, s.bpp = 16, s.palette.clear(), s.colours_used = 0, s.masks = {0x1F0000, 0x07E0, 0x1F},
         s.bits.resize(16);
       }},
      {"all masks empty",
       [](BmpFields& s) {
         // 24 bytes hold two rows of three 32-bit pixels, so the data suffices and the empty masks
         // decide.
         s.compression = 3, s.bpp = 32, s.palette.clear(), s.colours_used = 0, s.masks = {0, 0, 0}, s.bits.resize(24);
       }},
  };
  // Shows that the unedited file is accepted; otherwise the refusals below could come from the
  // base and not from the edits.
  ASSERT_NO_THROW(ReadBmp(ValidEightBit().Build()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BmpFields s = ValidEightBit();
    c.edit(s);
    try {
      ReadBmp(s.Build());
      ADD_FAILURE() << "accepted";
    } catch (const InvalidGraphicError& e) {
      // rfind with position 0 only matches at the start, so the message must begin with this text.
      EXPECT_EQ(std::string(e.what()).rfind("Bitmap image is not valid", 0), 0u) << e.what();
    }
  }
}

TEST(BmpRead, BadMagicAndTinyFilesAreRefused) {
  // 78 bytes, of which the last is padding of the top row. The loop below tries lengths 1 to 76.
  // The cut to 77 is left out because a file that lacks only that padding is legal.
  Bytes good = ValidEightBit().Build();
  Bytes bad = good;
  bad[1] = 'A';
  EXPECT_THROW(ReadBmp(bad), InvalidGraphicError);
  // Every cut before the last row's one byte of padding.
  for (std::size_t n = 1; n < good.size() - 1; ++n) {
    SCOPED_TRACE(n);
    EXPECT_THROW(ReadBmp(std::span(good).first(n)), InvalidGraphicError);
  }
}

// Some writers leave out the last row's padding, and some of them still count it in the
// file-size and image-size fields: the picture is whole and reads as the padded file does,
// from memory and from a file, and the probe agrees. One byte more missing, or a field that
// claims more than the missing padding, is refused.
TEST(BmpRead, LastRowMayLackOnlyItsPadding) {
  // Spelled out in full because this file's own TempDir is declared further down.
  test_support::TempDir dir("bmp_codec_test");
  const fs::path path = dir.path() / "cut.bmp";
  const struct {
    // The row padding of these kinds is 2, 2, 3, 1, 2, 1, 1 and 0 bytes in turn. The last has
    // none, so removing a single byte there already cuts a pixel.
    int bpp, width;
    bool top_down;
  } kinds[] = {{1, 9, false},  {4, 3, false},  {8, 1, false}, {8, 3, true},
               {16, 1, false}, {24, 1, false}, {24, 5, true}, {32, 2, false}};
  const auto reads = [&](const Bytes& file, const TBitmap& whole) {
    WriteFileAtomically(path, file);
    // The whole file is passed as the head, so the probe may answer Refused; with a shorter head
    // than it wants, it could only say Unknown for a bad header.
    EXPECT_EQ(ProbeBmp(file, file.size()).verdict, DecodeProbe::Verdict::Decodes);
    try {
      EXPECT_TRUE(ReadBmp(file).SameColours(whole)) << "from memory";
      EXPECT_TRUE(LoadBmpFile(path).SameColours(whole)) << "from a file";
    } catch (const InvalidGraphicError& e) {
      ADD_FAILURE() << e.what();
    }
  };
  const auto refused = [&](const Bytes& file) {
    WriteFileAtomically(path, file);
    EXPECT_EQ(ProbeBmp(file, file.size()).verdict, DecodeProbe::Verdict::Refused);
    EXPECT_THROW(ReadBmp(file), InvalidGraphicError);
    EXPECT_THROW(LoadBmpFile(path), InvalidGraphicError);
  };
  for (const auto& k : kinds) {
    const int h = 3;
    BmpFields s;
    s.width = k.width;
    s.height = k.top_down ? -h : h;
    s.bpp = std::uint16_t(k.bpp);
    if (k.bpp <= 8) s.palette = TestPalette(std::size_t(1) << k.bpp);
    s.bits = EncodeRows(k.bpp, k.width, h, k.top_down);
    const std::size_t whole_bytes = s.bits.size();
    // The stored row length less the bytes that hold pixels. Three rows of five 24-bit pixels are
    // 48 bytes, so 16 - 15 = 1.
    const std::size_t padding = whole_bytes / h - (std::size_t(k.width) * std::size_t(k.bpp) + 7) / 8;
    const TBitmap whole = ReadBmp(s.Build());
    // Goes one step past the padding on purpose: that last cut takes a byte of pixels and must be
    // refused, whether or not the fields count it.
    for (std::size_t cut = 1; cut <= padding + 1; ++cut) {
      for (const bool fields_count_padding : {false, true}) {
        SCOPED_TRACE("bpp " + std::to_string(k.bpp) + " width " + std::to_string(k.width) +
                     (k.top_down ? " top-down" : "") + ", " + std::to_string(cut) + " bytes cut" +
                     (fields_count_padding ? ", the fields count them" : ""));
        // A fresh copy for each cut, so that fields set in one round do not reach the next.
        BmpFields t = s;
        t.bits.resize(whole_bytes - cut);
        if (fields_count_padding) {
          t.image_size = std::uint32_t(whole_bytes);
          // Build runs while file_size is still unset and returns the shortened file, so adding
          // the cut gives the size of the whole one. For 1 bit and width 9 with two bytes cut, 72
          // + 2 = 74.
          t.file_size = std::uint32_t(t.Build().size() + cut);
        }
        if (cut <= padding) {
          reads(t.Build(), whole);
        } else {
          refused(t.Build());
        }
      }
    }
    if (padding == 0) continue;
    // The padding is missing, but a field claims one byte more than that.
    SCOPED_TRACE("bpp " + std::to_string(k.bpp) + " width " + std::to_string(k.width) + ", claims past the padding");
    BmpFields t = s;
    t.bits.resize(whole_bytes - padding);
    // Two copies, each claiming too much in one field only, so that both checks are seen to work
    // by themselves.
    BmpFields file_size = t, image_size = t;
    file_size.file_size = std::uint32_t(t.Build().size() + padding + 1);
    image_size.image_size = std::uint32_t(whole_bytes + 1);
    refused(file_size.Build());
    refused(image_size.Build());
  }
  // A whole file claims nothing more, and RLE data (here 10 bytes, as long as the rows of
  // 1 x 3 pixels without the last one's padding) nothing past its end.
  BmpFields whole = ValidEightBit();
  // Claims 79 bytes for a file of 78. With its padding present there is no allowance, so even one
  // byte too many is refused.
  whole.file_size = std::uint32_t(whole.Build().size() + 1);
  refused(whole.Build());
  BmpFields rle = ValidEightBit();
  rle.width = 1;
  rle.height = 3;
  rle.compression = 1;
  // A delta up two rows, one pixel of index 3, end of line, end of picture.
  rle.bits = {0, 2, 0, 2, 1, 3, 0, 0, 0, 1};
  ASSERT_NO_THROW(ReadBmp(rle.Build()));
  // Plain rows of this picture would take 12 bytes with padding. If RLE data were given the
  // allowance meant for such rows, both claims, each 2 bytes past the end, would be accepted.
  rle.image_size = 12;
  rle.file_size = std::uint32_t(rle.Build().size() + 2);
  refused(rle.Build());
}

TEST(BmpRead, MangledFilesDecodeOrAreRefused) {
  // Random damage to valid files of every kind: the reader either decodes or refuses,
  // and (under the sanitizers) never reads out of bounds.
  std::vector<Bytes> seeds;
  // Seven blank pictures from the writer, to which one RLE8 and one RLE24 file are added, since
  // WriteBmp produces no compressed data.
  for (TPixelFormat pf : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf15bit,
                          TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit})
    seeds.push_back(WriteBmp(TBitmap(5, 3, pf)));
  BmpFields rle = ValidEightBit();
  rle.compression = 1;
  rle.bits = {3, 1, 0, 0, 0, 3, 1, 2, 3, 0, 0, 1};
  seeds.push_back(rle.Build());
  BmpFields rle24 = ValidEightBit();
  // The base is an 8-bit file, so its table and colour count have to go along with the change to
  // 24 bits.
  rle24.header_size = 64, rle24.bpp = 24, rle24.compression = 4, rle24.palette.clear(), rle24.colours_used = 0;
  rle24.bits = {2, 1, 2, 3, 0, 0, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 1};
  seeds.push_back(rle24.Build());
  // Makes sure that this hand-written seed is valid; a broken one would be refused before its
  // damaged copies reached the RLE24 decoding.
  ASSERT_NO_THROW(ReadBmp(seeds.back()));
  // The fixed seed makes each run damage the same bytes, so a failure can be repeated.
  std::mt19937 rng(12345);
  int decoded = 0, refused = 0;
  for (int iter = 0; iter < 4000; ++iter) {
    Bytes b = seeds[std::size_t(iter) % seeds.size()];
    const int hits = 1 + int(rng() % 4);
    for (int k = 0; k < hits; ++k) {
      // Mostly in the headers, where a lie does harm.
      const std::size_t at = (rng() % 4 != 0) ? rng() % std::min<std::size_t>(b.size(), 70) : rng() % b.size();
      // One time in three the byte becomes 0xFF, which drives sizes, counts and offsets to
      // extremes that evenly spread values seldom reach.
      b[at] = std::uint8_t(rng() % 3 == 0 ? 0xFF : rng());
    }
    try {
      const TBitmap bmp = ReadBmp(b);
      ++decoded;
      // The product is formed in 64 bits, so that it cannot overflow and hide a picture above the
      // limit.
      EXPECT_LE(std::int64_t(bmp.Width()) * bmp.Height(), TBitmap::kMaxPixels);
    } catch (const InvalidGraphicError&) {
      // Only this exception counts as a refusal. One of an unrelated type leaves the loop and
      // fails the test.
      ++refused;
    }
  }
  // Both outcomes must occur; damage that was always refused, or never, would exercise just one
  // side of the reader.
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}

// ---------------------------------------------------------------------------------------
// Writing.

TEST(BmpWrite, LayoutOfA24BitFile) {
  TBitmap b(3, 2, TPixelFormat::pf24bit);
  b.SetPixel(0, 0, RGB(1, 2, 3));  // top-left
  b.SetPixel(2, 1, RGB(7, 8, 9));  // bottom-right
  const Bytes f = WriteBmp(b);
  // 54 bytes of headers and two rows of 12: three pixels take 9 bytes and 3 are padding.
  ASSERT_EQ(f.size(), 54u + 2 * 12);
  // The offsets below count from the start of the file, so a field of the information header lies
  // 14 further on than within that header.
  auto u32 = [&f](std::size_t at) { return GetLe32(f.data() + at); };
  EXPECT_EQ(f[0], 'B');
  EXPECT_EQ(f[1], 'M');
  EXPECT_EQ(u32(2), f.size());
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(u32(18), 3u);
  EXPECT_EQ(u32(22), 2u);  // positive: bottom-up
  // Planes and bit count are neighbouring 16-bit fields, read here as one number with the planes
  // in the low half.
  EXPECT_EQ(u32(26), 1u | 24u << 16);
  EXPECT_EQ(u32(30), 0u);  // BI_RGB
  EXPECT_EQ(u32(34), 24u);
  // The bottom row comes first; each row is padded with zeros to 12 bytes.
  EXPECT_EQ(f[54 + 6], 9);
  // The third pixel of the bottom row starts at 54 + 6, and its bytes are blue, green, red: 9, 8,
  // 7.
  EXPECT_EQ(f[54 + 8], 7);
  EXPECT_EQ(f[54 + 9], 0);
  EXPECT_EQ(f[54 + 11], 0);
  // 66 = 54 + 12 is the start of the top row, whose first pixel is RGB(1, 2, 3), stored as 3, 2,
  // 1.
  EXPECT_EQ(f[66 + 0], 3);
  EXPECT_EQ(f[66 + 2], 1);
}

TEST(BmpWrite, HeadersOfTheOtherFormats) {
  auto u32 = [](const Bytes& f, std::size_t at) { return GetLe32(f.data() + at); };
  // 565: bit fields after the header.
  Bytes f = WriteBmp(TBitmap(1, 1, TPixelFormat::pf16bit));
  // The three masks, 12 bytes, push the pixels from 54 to 66.
  EXPECT_EQ(u32(f, 10), 66u);
  EXPECT_EQ(u32(f, 30), 3u);
  EXPECT_EQ(u32(f, 54), 0xF800u);
  EXPECT_EQ(u32(f, 58), 0x07E0u);
  EXPECT_EQ(u32(f, 62), 0x001Fu);
  // 555: plain 16-bit.
  f = WriteBmp(TBitmap(1, 1, TPixelFormat::pf15bit));
  EXPECT_EQ(u32(f, 10), 54u);
  // Byte 28 is the low byte of the bit count.
  EXPECT_EQ(f[28], 16);
  EXPECT_EQ(u32(f, 30), 0u);
  // The display format as 32-bit.
  f = WriteBmp(TBitmap(1, 1));
  EXPECT_EQ(f[28], 32);
  // A paletted bitmap writes its own table, as long as it is.
  TBitmap p(2, 1, TPixelFormat::pf8bit);
  p.SetPalette(TestPalette(5));
  // The highest index used is the last of the five entries, so the writer has no reason to
  // lengthen the table.
  p.ScanLine(0)[0] = 4;
  p.ScanLine(0)[1] = 0;
  f = WriteBmp(p);
  EXPECT_EQ(u32(f, 10), 54u + 5 * 4);
  EXPECT_EQ(u32(f, 46), 5u);
  // Entry 4 starts 16 bytes into the table, and red is the third byte of an entry.
  EXPECT_EQ(f[54 + 4 * 4 + 2], TestPalette(5)[4].red);
}

TEST(BmpWrite, EmptyBitmapGivesNoBytes) {
  EXPECT_TRUE(WriteBmp(TBitmap()).empty());
  // One zero side is enough to make a bitmap empty, whatever the other side and the format.
  EXPECT_TRUE(WriteBmp(TBitmap(0, 5, TPixelFormat::pf24bit)).empty());
  EXPECT_TRUE(WriteBmp(TBitmap(5, 0)).empty());
}

// A bitmap of every format whose pixels encode x and y with colours the format holds exactly.
TBitmap Pattern(TPixelFormat pf, int w, int h) {
  TBitmap b(w, h, pf);
  if (IsPaletted(pf)) {
    // 200 colours rather than 256 for pf8bit, so the round trip also shows that a short table
    // comes back with its own length.
    const std::size_t n = pf == TPixelFormat::pf1bit ? 2 : pf == TPixelFormat::pf4bit ? 16 : 200;
    b.SetPalette(TestPalette(n));
    // Pixels are set by colour, which works as a test pattern because no colour occurs twice in
    // the table.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) b.SetPixel(x, y, ColourOf(b.Palette()[std::size_t(x * 7 + y * 3) % n]));
    return b;
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int r = (x * 41 + y) & 255, g = (y * 67 + 5) & 255, bl = (x * y * 13 + 200) & 255;
      // The 16-bit formats cannot hold any 8-bit value. Each channel is first cut to its 5 or 6
      // bits and widened again, which gives colours that survive the round trip unchanged.
      if (pf == TPixelFormat::pf15bit)
        b.SetPixel(x, y, RGB(Expand5(unsigned(r) >> 3), Expand5(unsigned(g) >> 3), Expand5(unsigned(bl) >> 3)));
      else if (pf == TPixelFormat::pf16bit)
        b.SetPixel(x, y, RGB(Expand5(unsigned(r) >> 3), Expand6(unsigned(g) >> 2), Expand5(unsigned(bl) >> 3)));
      else
        b.SetPixel(x, y, RGB(r, g, bl));
    }
  }
  return b;
}

TEST(BmpRoundTrip, EveryFormatAndWidth) {
  for (TPixelFormat pf : test_support::kEveryPixelFormat) {
    for (int w : {1, 2, 3, 5, 8, 17}) {
      SCOPED_TRACE(std::string(PixelFormatName(pf)) + " width " + std::to_string(w));
      const TBitmap src = Pattern(pf, w, 4);
      const TBitmap back = ReadBmp(WriteBmp(src));
      // pfDevice is written as plain 32-bit, and nothing in the file tells the two apart, so it
      // comes back as pf32bit.
      EXPECT_EQ(back.PixelFormat(), pf == TPixelFormat::pfDevice ? TPixelFormat::pf32bit : pf);
      EXPECT_TRUE(back.SameColours(src));
      EXPECT_EQ(back.Palette(), src.Palette());
    }
  }
}

TEST(BmpRoundTrip, IndexesBeyondTheTableStayBlack) {
  TBitmap b(3, 1, TPixelFormat::pf8bit);
  b.SetPalette({Quad(10, 20, 30), Quad(40, 50, 60)});
  const std::uint8_t idx[] = {1, 9, 0};
  // Writes indexes straight into the row, since SetPixel takes colours and could not name entry 9
  // of a two-entry table.
  std::memcpy(b.ScanLine(0), idx, 3);
  // The writer extends the table to ten entries, the added ones black. With only two in the file,
  // the reader would refuse index 9.
  const TBitmap back = ReadBmp(WriteBmp(b));
  EXPECT_TRUE(back.SameColours(b));
  EXPECT_EQ(back.GetPixel(1, 0), clBlack);
}

// ---------------------------------------------------------------------------------------
// Files.

struct TempDir : test_support::TempDir {
  TempDir() : test_support::TempDir("bmp_codec_test") {}
};

TEST(BmpFile, SaveAndLoad) {
  TempDir dir;
  const fs::path f = dir.path() / "a.bmp";
  const TBitmap src = Pattern(TPixelFormat::pf24bit, 7, 5);
  src.SaveToFile(f);
  // Seven 24-bit pixels take 21 bytes and are padded to 24, so the file has 54 + 120 = 174 bytes.
  EXPECT_EQ(fs::file_size(f), 54u + 5 * 24);
  TBitmap back;
  back.LoadFromFile(f);
  EXPECT_TRUE(back.SameColours(src));
  EXPECT_EQ(back.PixelFormat(), TPixelFormat::pf24bit);
}

TEST(BmpFile, EmptyBitmapAndEmptyFile) {
  TempDir dir;
  const fs::path f = dir.path() / "empty.bmp";
  TBitmap().SaveToFile(f);
  ASSERT_TRUE(fs::exists(f));
  EXPECT_EQ(fs::file_size(f), 0u);
  // Starts with pixels in it, so the test shows that loading an empty file replaces the old
  // picture.
  TBitmap b(4, 4);
  b.LoadFromFile(f);
  EXPECT_EQ(b.Width(), 0);
  EXPECT_EQ(b.Height(), 0);
}

TEST(BmpFile, FailedLoadLeavesTheBitmap) {
  TempDir dir;
  const fs::path bad = dir.path() / "bad.bmp";
  Bytes junk = WriteBmp(TBitmap(2, 2));
  // Rows of this 32-bit file have no padding, so the byte removed belongs to a pixel and the file
  // must be refused.
  junk.resize(junk.size() - 1);
  WriteFileAtomically(bad, junk);
  TBitmap b = Pattern(TPixelFormat::pf24bit, 3, 3);
  const TBitmap before = b;
  EXPECT_THROW(b.LoadFromFile(bad), InvalidGraphicError);
  EXPECT_THROW(b.LoadFromFile(dir.path() / "missing.bmp"), FileOpenError);
  // LoadFromFile assigns only after LoadBmpFile has returned, so neither exception can leave a
  // half-changed bitmap.
  EXPECT_TRUE(b.SameColours(before));
}

TEST(BmpFile, FailedSaveLeavesNothingBehind) {
  TempDir dir;
  EXPECT_THROW(TBitmap(2, 2).SaveToFile(dir.path() / "no" / "such" / "a.bmp"), FileWriteError);
  // A folder in the way of the target: refused, and nothing is left behind.
  fs::create_directory(dir.path() / "x.bmp");
  // A file inside the folder shows afterwards that the failed save did not touch its contents.
  WriteFileAtomically(dir.path() / "x.bmp" / "inner", Bytes{1, 2, 3});
  EXPECT_THROW(TBitmap(2, 2).SaveToFile(dir.path() / "x.bmp"), FileWriteError);
  EXPECT_EQ(fs::file_size(dir.path() / "x.bmp" / "inner"), 3u);
  // The only entry left is the folder itself, so the temporary file written for the save is gone.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

// ---------------------------------------------------------------------------------------
// Other decoders: the bmpsuite's renderings and ImageMagick.

fs::path Suite() { return fs::path(PICTURESUITE_TESTDATA) / "bmpsuite"; }

// The shell's exit status is 0 only if it finds the command, and the output is thrown away.
bool HaveConvert() { return std::system("command -v convert >/dev/null 2>&1") == 0; }

// ImageMagick's decoding of a picture file as 8-bit R G B triples, top row first.
std::optional<Bytes> ImageMagickRgb(const fs::path& file) {
  std::string quoted = "'";
  // Inside single quotes the shell takes everything literally but the quote itself, so that one
  // closes the string, adds an escaped quote and opens it again: a'b becomes 'a'\''b'.
  for (char c : file.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string cmd = "convert " + quoted + " -depth 8 rgb:- 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  if (!pipe) return std::nullopt;
  Bytes out;
  std::uint8_t buf[65536];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.insert(out.end(), buf, buf + n);
  // The exit status is known only here, after all output has been read. On failure the bytes are
  // dropped, so a partial picture is never compared.
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

// How many pixels of `b` differ from the R G B triples in `rgb` (after `reduce` on each channel).
int Mismatches(const TBitmap& b, const Bytes& rgb, const std::function<int(int, int)>& reduce = {}) {
  // A picture of another size gives one more than its number of pixels, a result that a comparison
  // pixel by pixel cannot reach.
  if (rgb.size() != std::size_t(b.Width()) * std::size_t(b.Height()) * 3) return b.Width() * b.Height() + 1;
  int bad = 0;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.GetPixel(x, y);
      const std::uint8_t* p = rgb.data() + (std::size_t(y) * std::size_t(b.Width()) + std::size_t(x)) * 3;
      int ours[3] = {GetRValue(c), GetGValue(c), GetBValue(c)};
      int theirs[3] = {p[0], p[1], p[2]};
      for (int k = 0; k < 3; ++k) {
        // An empty function compares the channels as they are. Otherwise both sides are reduced,
        // so that differences below the wanted precision vanish.
        if (reduce) {
          ours[k] = reduce(k, ours[k]);
          theirs[k] = reduce(k, theirs[k]);
        }
      }
      if (ours[0] != theirs[0] || ours[1] != theirs[1] || ours[2] != theirs[2]) ++bad;
    }
  }
  return bad;
}

Bytes PngRgb(const fs::path& png) {
  // If Qt cannot read the file, the image is null with no pixels. The result is then empty, and
  // Mismatches reports it as a wrong size.
  const QImage img = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
  Bytes out;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) {
      const QRgb p = img.pixel(x, y);
      out.push_back(std::uint8_t(qRed(p)));
      out.push_back(std::uint8_t(qGreen(p)));
      out.push_back(std::uint8_t(qBlue(p)));
    }
  }
  return out;
}

// ImageMagick widens 5- and 6-bit channels by repeating their top bits, we by rounding
// (as the bmpsuite's renderings do): for those formats compare at the channel's precision.
std::function<int(int, int)> ImageMagickPrecision(TPixelFormat pf) {
  // Repeating bits turns the 5-bit value 3 into 24, and rounding turns it into 25; shifted right
  // by 3, both are 3 again. In the 565 format green, channel 1, has six bits and is shifted by 2.
  if (pf == TPixelFormat::pf15bit) return [](int, int v) { return v >> 3; };
  if (pf == TPixelFormat::pf16bit) return [](int k, int v) { return v >> (k == 1 ? 2 : 3); };
  return {};
}

TEST(BmpSuite, GoodFilesMatchTheirRenderings) {
  if (!fs::is_directory(Suite() / "g")) GTEST_SKIP() << "no bmpsuite at " << Suite();
  const bool convert = HaveConvert();
  // The 8-bit renderings show the colour level that the files store as 43 as 42 (they
  // were drawn from the suite's colour levels, not from the files' tables); ImageMagick
  // confirms the stored value.
  const auto level43 = [](int, int v) { return v == 43 ? 42 : v; };
  int by_png = 0, by_convert = 0;
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(Suite() / "g")) files.push_back(e.path());
  files.push_back(Suite() / "vgl_6434_0018a.bmp");
  for (const fs::path& f : files) {
    SCOPED_TRACE(f.filename().string());
    TBitmap b;
    ASSERT_NO_THROW(b = LoadBmpFile(f));
    const fs::path png = Suite() / "html" / f.filename().replace_extension(".png");
    if (fs::exists(png)) {
      // The channel adjustment is applied to both pictures, so 42 and 43 count as equal and any
      // other difference still shows.
      EXPECT_EQ(Mismatches(b, PngRgb(png), level43), 0);
      ++by_png;
    }
    if (convert) {
      const std::optional<Bytes> rgb = ImageMagickRgb(f);
      ASSERT_TRUE(rgb.has_value());
      EXPECT_EQ(Mismatches(b, *rgb, ImageMagickPrecision(b.PixelFormat())), 0);
      ++by_convert;
    }
  }
  // Guards against a suite without its renderings, where the loop would run but compare nothing
  // with them.
  EXPECT_GE(by_png, 10);
  // Comes last on purpose: the comparisons with the PNG files have run by now, and the message
  // says what was left out.
  if (!convert) GTEST_SKIP() << "ImageMagick's convert is missing: " << by_png << " files checked against PNGs only";
}

TEST(BmpSuite, BrokenFilesAreRefused) {
  if (!fs::is_directory(Suite() / "b")) GTEST_SKIP() << "no bmpsuite at " << Suite();
  int n = 0;
  for (const auto& e : fs::directory_iterator(Suite() / "b")) {
    SCOPED_TRACE(e.path().filename().string());
    EXPECT_THROW(LoadBmpFile(e.path()), InvalidGraphicError);
    ++n;
  }
  // An empty folder must not pass for a folder whose files were refused.
  EXPECT_GT(n, 0);
}

// What each questionable file of the suite must give. Legal but unusual files decode to the
// picture they hold, checked against a well-formed file of the same picture where the
// suite has one, else against ImageMagick (at the file's channel precision) or, for the
// 2-bit file that ImageMagick refuses, a decoding by hand. The two that wrap a JPEG or a
// PNG are refused. Files that only some copies of the suite have are checked where present.
enum class Expect {
  Refused,         // `detail`: the error's text
  SameAs,          // `detail`: a suite file showing the same colours at every pixel
  WithinOneOf,     // as SameAs, channels within 1 (wider channels rounded to 8 bits)
  SameBarColour0,  // as SameAs where drawn; the pixels an RLE delta skips show colour 0
  ImageMagick,     // ImageMagick's decoding, compared at `bits` per channel (R, G, B)
  TwoBitIndexes,   // each pixel the colour its 2-bit index names in the file's table
};

struct Questionable {
  const char* file;
  Expect expect;
  // The bitmap format expected after loading; not used for files that are refused.
  TPixelFormat format = TPixelFormat::pf24bit;
  // Depending on `expect`, either part of an error message or a path relative to the suite's
  // folder.
  const char* detail = "";
  std::array<int, 3> bits = {8, 8, 8};
  bool optional = false;  // not in every copy of the suite
};

// Members left out take their defaults. Because they are filled in order, the one optional entry
// has to spell out its channel widths to reach the last member.
const Questionable kQuestionable[] = {
    {"pal1p1.bmp", Expect::ImageMagick, TPixelFormat::pf1bit},  // a table of one colour
    {"pal2.bmp", Expect::TwoBitIndexes, TPixelFormat::pf4bit},  // kept as 4-bit indexes
    {"pal4rletrns.bmp", Expect::SameBarColour0, TPixelFormat::pf4bit, "g/pal4rle.bmp"},
    {"pal8rletrns.bmp", Expect::SameBarColour0, TPixelFormat::pf8bit, "g/pal8rle.bmp"},
    {"pal8offs.bmp", Expect::SameAs, TPixelFormat::pf8bit, "g/pal8.bmp"},  // pixels after a gap
    {"pal8os2sp.bmp", Expect::SameAs, TPixelFormat::pf8bit, "g/pal8.bmp"},
    {"pal8os2v2-16.bmp", Expect::SameAs, TPixelFormat::pf8bit, "g/pal8.bmp"},
    {"pal8os2v2.bmp", Expect::SameAs, TPixelFormat::pf8bit, "g/pal8.bmp"},
    {"pal8oversizepal.bmp", Expect::SameAs, TPixelFormat::pf8bit, "g/pal8.bmp"},  // 300 entries
    {"rgb16-231.bmp", Expect::ImageMagick, TPixelFormat::pf24bit, "", {2, 3, 1}},
    {"rgb24rle24.bmp", Expect::SameAs, TPixelFormat::pf24bit, "g/rgb24.bmp", {8, 8, 8}, true},  // OS/2 2.x
    {"rgb24jpeg.bmp", Expect::Refused, TPixelFormat::pf24bit, "JPEG-compressed bitmaps are not supported"},
    {"rgb24png.bmp", Expect::Refused, TPixelFormat::pf24bit, "PNG-compressed bitmaps are not supported"},
    {"rgb24largepal.bmp", Expect::SameAs, TPixelFormat::pf24bit, "g/rgb24.bmp"},
    {"rgb24lprof.bmp", Expect::SameAs, TPixelFormat::pf24bit, "g/rgb24.bmp"},
    {"rgb24prof.bmp", Expect::SameAs, TPixelFormat::pf24bit, "g/rgb24.bmp"},
    {"rgb32-111110.bmp", Expect::WithinOneOf, TPixelFormat::pf32bit, "g/rgb24.bmp"},
    {"rgb32bf-xbgr.bmp", Expect::SameAs, TPixelFormat::pf32bit, "g/rgb24.bmp"},
    {"rgb32fakealpha.bmp", Expect::SameAs, TPixelFormat::pf32bit, "g/rgb24.bmp"},
    {"rgb32h52.bmp", Expect::SameAs, TPixelFormat::pf32bit, "g/rgb24.bmp"},
    {"rgba16-4444.bmp", Expect::ImageMagick, TPixelFormat::pf24bit, "", {4, 4, 4}},  // alpha dropped
    {"rgba32.bmp", Expect::ImageMagick, TPixelFormat::pf32bit},                      // alpha dropped
    {"rgba32abf.bmp", Expect::SameAs, TPixelFormat::pf32bit, "q/rgba32.bmp"},
    {"rgba32h56.bmp", Expect::SameAs, TPixelFormat::pf32bit, "q/rgba32.bmp"},
};

// The colour of each pixel of a 2-bit bottom-up BMP with a BITMAPINFOHEADER, by hand.
TColor TwoBitColour(const Bytes& f, int x, int y) {
  const std::uint32_t bits = GetLe32(&f[10]), header = GetLe32(&f[14]);
  const std::int32_t w = GetLeI32(&f[18]), h = GetLeI32(&f[22]);
  // For the suite's width of 127 this is (254 + 31) / 32 * 4 = 32 bytes.
  const std::size_t row = std::size_t(w * 2 + 31) / 32 * 4;
  // Rows are stored from the bottom, so picture row y is file row h - 1 - y, and one byte holds
  // four pixels.
  const std::uint8_t byte = f[bits + std::size_t(h - 1 - y) * row + std::size_t(x) / 4];
  // The leftmost of the four pixels sits in the top two bits: x % 4 = 0 shifts by 6 and 3 by 0.
  const unsigned index = (byte >> (6 - 2 * (x % 4))) & 3u;
  // The table follows the information header directly, with entries of four bytes in blue, green,
  // red order.
  const std::uint8_t* q = &f[14 + header + 4 * index];
  return RGB(q[2], q[1], q[0]);
}

TEST(BmpSuite, QuestionableFilesGiveTheirPictureOrAreRefused) {
  if (!fs::is_directory(Suite() / "q")) GTEST_SKIP() << "no bmpsuite at " << Suite();
  // Every file of the folder has its expectation.
  std::set<std::string> listed;
  // The names are collected first, so that a file in the folder without an expectation fails the
  // test instead of being passed over.
  for (const Questionable& q : kQuestionable) listed.insert(q.file);
  for (const auto& e : fs::directory_iterator(Suite() / "q"))
    EXPECT_EQ(listed.count(e.path().filename().string()), 1u) << e.path();
  const bool convert = HaveConvert();
  std::string without_convert, absent;
  for (const Questionable& q : kQuestionable) {
    SCOPED_TRACE(q.file);
    const fs::path file = Suite() / "q" / q.file;
    if (q.optional && !fs::exists(file)) {
      absent += std::string(" ") + q.file;
      continue;
    }
    ASSERT_TRUE(fs::exists(file));
    if (q.expect == Expect::Refused) {
      try {
        LoadBmpFile(file);
        ADD_FAILURE() << "decoded";
      } catch (const InvalidGraphicError& e) {
        EXPECT_NE(std::string(e.what()).find(q.detail), std::string::npos) << e.what();
      }
      continue;
    }
    TBitmap b;
    ASSERT_NO_THROW(b = LoadBmpFile(file));
    EXPECT_EQ(b.PixelFormat(), q.format);
    EXPECT_EQ(b.Width(), 127);
    EXPECT_EQ(b.Height(), 64);
    switch (q.expect) {
      case Expect::SameAs:
        EXPECT_TRUE(b.SameColours(LoadBmpFile(Suite() / q.detail)));
        break;
      case Expect::WithinOneOf:
      case Expect::SameBarColour0: {
        const TBitmap ref = LoadBmpFile(Suite() / q.detail);
        ASSERT_EQ(ref.Width(), b.Width());
        ASSERT_EQ(ref.Height(), b.Height());
        // Files without a colour table have no colour 0. The WithinOneOf comparison does not use
        // the value at all.
        const TColor colour0 =
            b.Palette().empty() ? clInvalid : RGB(b.Palette()[0].red, b.Palette()[0].green, b.Palette()[0].blue);
        int wrong = 0, skipped = 0;
        for (int y = 0; y < b.Height(); ++y)
          for (int x = 0; x < b.Width(); ++x) {
            const TColor ours = b.GetPixel(x, y), theirs = ref.GetPixel(x, y);
            if (q.expect == Expect::WithinOneOf) {
              // The whole condition adds 1 at most, so a pixel off in several channels counts
              // once.
              wrong += std::abs(GetRValue(ours) - GetRValue(theirs)) > 1 ||
                       std::abs(GetGValue(ours) - GetGValue(theirs)) > 1 ||
                       std::abs(GetBValue(ours) - GetBValue(theirs)) > 1;
            } else if (ours != theirs) {
              // The conditional picks which of the two counters goes up. A difference is excused
              // only where our pixel shows colour 0, as one skipped by a delta does.
              ++(ours == colour0 ? skipped : wrong);
            }
          }
        EXPECT_EQ(wrong, 0);
        if (q.expect == Expect::SameBarColour0) {
          EXPECT_GT(skipped, 0);  // the file does skip pixels
        }
        break;
      }
      case Expect::TwoBitIndexes: {
        const Bytes bytes = ReadWholeFile(file);
        int wrong = 0;
        for (int y = 0; y < b.Height(); ++y)
          for (int x = 0; x < b.Width(); ++x) wrong += b.GetPixel(x, y) != TwoBitColour(bytes, x, y);
        EXPECT_EQ(wrong, 0);
        break;
      }
      case Expect::ImageMagick: {
        // Notes the file and goes on, so its format and size checks above still count; the skip at
        // the end names the files left unchecked.
        if (!convert) {
          without_convert += std::string(" ") + q.file;
          break;
        }
        const std::optional<Bytes> rgb = ImageMagickRgb(file);
        ASSERT_TRUE(rgb.has_value());
        const std::array<int, 3> bits = q.bits;
        // Keeps the top bits of each channel. For 2-3-1 files red is shifted by 6, green by 5 and
        // blue by 7; with the default of 8 bits nothing is shifted and the match must be exact.
        EXPECT_EQ(Mismatches(b, *rgb, [bits](int k, int v) { return v >> (8 - bits[std::size_t(k)]); }), 0);
        break;
      }
      // Refused files left the loop iteration earlier; the case is here so that the switch names
      // each enumerator.
      case Expect::Refused:
        break;
    }
  }
  // A file this copy of the suite lacks is told, not skipped over in silence.
  if (!absent.empty()) RecordProperty("absent", absent);
  if (!absent.empty()) std::cout << "not in this copy of the suite, not checked:" << absent << "\n";
  if (!without_convert.empty()) GTEST_SKIP() << "ImageMagick's convert is missing; not checked:" << without_convert;
}

TEST(BmpImageMagick, ReadsOurFilesToTheSamePixels) {
  if (!HaveConvert()) GTEST_SKIP() << "ImageMagick's convert is missing";
  TempDir dir;
  for (TPixelFormat pf : test_support::kEveryPixelFormat) {
    for (int w : {1, 3, 6}) {
      SCOPED_TRACE(std::string(PixelFormatName(pf)) + " width " + std::to_string(w));
      const TBitmap b = Pattern(pf, w, 5);
      const fs::path f = dir.path() / (std::string(PixelFormatName(pf)) + std::to_string(w) + ".bmp");
      b.SaveToFile(f);
      const std::optional<Bytes> rgb = ImageMagickRgb(f);
      ASSERT_TRUE(rgb.has_value());
      // The 15- and 16-bit formats are compared at their own channel precision, the others
      // exactly.
      EXPECT_EQ(Mismatches(b, *rgb, ImageMagickPrecision(pf)), 0);
    }
  }
}

}  // namespace
}  // namespace platform
