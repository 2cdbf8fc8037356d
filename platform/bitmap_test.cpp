#include "platform/bitmap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/testing/pictures.h"

namespace platform {
namespace {

TEST(Bitmap, NewBitmapIsWhiteInDeviceFormat) {
  TBitmap b(3, 2);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pfDevice);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(b.GetPixel(x, y), clWhite);
  EXPECT_EQ(b.RowBytes(), 12u);
}

TEST(Bitmap, ResizeKeepsTopLeftAndFillsWhite) {
  for (TPixelFormat pf : test_support::kEveryPixelFormat) {
    SCOPED_TRACE(std::string(PixelFormatName(pf)));
    TBitmap b(5, 3, pf);
    b.SetPixel(0, 0, clBlack);
    b.SetPixel(4, 2, clBlack);
    b.SetSize(7, 2);
    EXPECT_EQ(b.GetPixel(0, 0), clBlack);
    EXPECT_EQ(b.GetPixel(4, 1), clWhite);
    EXPECT_EQ(b.GetPixel(6, 1), clWhite);
    EXPECT_EQ(b.GetPixel(4, 2), clInvalid);
  }
}

TEST(Bitmap, CanvasPixelRules) {
  TBitmap b(2, 2, TPixelFormat::pf24bit);
  b.SetPixel(1, 1, RGB(1, 2, 3));
  EXPECT_EQ(b.GetPixel(1, 1), 0x030201);
  EXPECT_EQ(b.ScanLine(1)[3], 3);  // blue first
  EXPECT_EQ(b.ScanLine(1)[5], 1);
  b.SetPixel(0, 0, clInvalid);
  EXPECT_EQ(b.GetPixel(0, 0), clBlack);
  b.SetPixel(-1, 0, clBlack);
  b.SetPixel(2, 0, clBlack);
  EXPECT_EQ(b.GetPixel(-1, 0), clInvalid);
  EXPECT_EQ(b.GetPixel(0, 2), clInvalid);
  EXPECT_THROW(b.ScanLine(2), InvalidGraphicOperation);
  EXPECT_THROW(b.ScanLine(-1), InvalidGraphicOperation);
}

TEST(Bitmap, PalettedStoresNearestColour) {
  TBitmap b(1, 1, TPixelFormat::pf1bit);
  b.SetPixel(0, 0, RGB(200, 200, 200));
  EXPECT_EQ(b.GetPixel(0, 0), clWhite);
  b.SetPixel(0, 0, RGB(20, 20, 20));
  EXPECT_EQ(b.GetPixel(0, 0), clBlack);
}

// The index a paletted pixel stores for a colour equally near two entries of the table
// (squared distance in red, green, blue) is the lower one; so is the index a new white
// area takes when two entries are equally near white.
TEST(Bitmap, PalettedTieTakesTheLowerIndex) {
  auto q = [](int r, int g, int b) { return TRGBQuad{std::uint8_t(b), std::uint8_t(g), std::uint8_t(r), 0}; };
  // The index stored for pixel 0 of row 0.
  auto index = [](const TBitmap& b) -> unsigned {
    const std::uint8_t byte = b.ScanLine(0)[0];
    switch (b.PixelFormat()) {
      case TPixelFormat::pf1bit:
        return byte >> 7;
      case TPixelFormat::pf4bit:
        return byte >> 4;
      default:
        return byte;
    }
  };
  struct Case {
    const char* what;
    TPixelFormat pf;
    std::vector<TRGBQuad> palette;  // empty: the format's default table
    TColor colour;
    unsigned want;
  };
  const Case cases[] = {
      {"(64, 0, 0): black (0) and maroon (1) both 64² away", TPixelFormat::pf4bit, {}, RGB(64, 0, 0), 0},
      {"(160, 160, 160): grey (7) and silver (8) both 3 × 32² away", TPixelFormat::pf4bit, {}, RGB(160, 160, 160), 7},
      {"the lower index, not the darker colour", TPixelFormat::pf8bit, {q(10, 0, 0), q(0, 0, 0)}, RGB(5, 0, 0), 0},
      {"a tie after a farther entry", TPixelFormat::pf8bit, {q(90, 90, 90), q(2, 2, 2), q(0, 0, 0)}, RGB(1, 1, 1), 1},
      {"two entries, the same colour", TPixelFormat::pf1bit, {q(0, 0, 200), q(0, 0, 200)}, RGB(0, 0, 0), 0},
      {"the later entry when it is nearer", TPixelFormat::pf1bit, {q(0, 0, 0), q(2, 2, 2)}, RGB(2, 2, 1), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TBitmap b(1, 1, c.pf);
    if (!c.palette.empty()) b.SetPalette(c.palette);
    b.SetPixel(0, 0, c.colour);
    EXPECT_EQ(index(b), c.want);
  }
  // New area made white with two entries equally near white: index 0 in every pixel.
  TBitmap b(1, 1, TPixelFormat::pf1bit);
  b.SetPalette({q(250, 250, 250), q(250, 250, 250)});
  b.SetSize(9, 2);
  EXPECT_EQ(b.ScanLine(0)[0], 0x80);  // the kept pixel (index 1), then seven new ones
  EXPECT_EQ(b.ScanLine(0)[1] & 0x80, 0);
  EXPECT_EQ(b.ScanLine(1)[0], 0);
  EXPECT_EQ(b.ScanLine(1)[1] & 0x80, 0);
}

// Widening keeps every pixel and makes the new ones white, also when the last kept byte of
// a row is shared by kept pixels and bits past the old width. Those spare bits hold an
// index other than white's here, as rows read from a file or made for overwriting may.
TEST(Bitmap, WideningOddSubByteRowsMakesWhitePixels) {
  struct Case {
    TPixelFormat pf;
    int width;
    std::vector<TRGBQuad> palette;  // empty: the default table
  };
  const TRGBQuad white{255, 255, 255, 0}, black{0, 0, 0, 0};
  const Case cases[] = {
      {TPixelFormat::pf1bit, 1, {}},
      {TPixelFormat::pf1bit, 3, {}},
      {TPixelFormat::pf1bit, 7, {}},
      {TPixelFormat::pf1bit, 13, {}},
      {TPixelFormat::pf1bit, 5, {white, black}},  // white is index 0
      {TPixelFormat::pf4bit, 1, {}},
      {TPixelFormat::pf4bit, 3, {}},
      {TPixelFormat::pf4bit, 9, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(PixelFormatName(c.pf)) + " width " + std::to_string(c.width) +
                 (c.palette.empty() ? "" : " white first"));
    TBitmap b(c.width, 2, c.pf);
    if (!c.palette.empty()) b.SetPalette(c.palette);
    // Every index of the rows black (spare bits included), then a pattern of black and
    // white pixels.
    const std::uint8_t black_byte = c.palette.empty() ? 0x00 : 0xFF;
    for (int y = 0; y < 2; ++y) std::memset(b.ScanLine(y), black_byte, b.RowBytes());
    auto colour = [](int x, int y) { return (x + y) % 3 == 0 ? clWhite : clBlack; };
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < c.width; ++x) b.SetPixel(x, y, colour(x, y));
    for (const int wider : {c.width + 1, c.width + 8, 2 * c.width + 17}) {
      TBitmap w = b;
      if (wider == c.width + 1)
        w.SetWidth(wider);
      else
        w.SetSize(wider, 3);
      int wrong = 0;
      for (int y = 0; y < w.Height(); ++y)
        for (int x = 0; x < wider; ++x) wrong += w.GetPixel(x, y) != (x < c.width && y < 2 ? colour(x, y) : clWhite);
      EXPECT_EQ(wrong, 0) << "to width " << wider;
    }
  }
}

TEST(Bitmap, ConvertingTo24BitKeepsColours) {
  TBitmap b(5, 3, TPixelFormat::pf8bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) b.SetPixel(x, y, RGB(x * 51, y * 51, 102));
  TBitmap c = b;
  c.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_TRUE(c.SameColours(b));
  c.SetPixelFormat(TPixelFormat::pfDevice);
  EXPECT_TRUE(c.SameColours(b));
}

TEST(Bitmap, EmptyHoldsNoPixels) {
  TBitmap b(0, 5);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.GetPixel(0, 0), clInvalid);
  EXPECT_THROW(b.ScanLine(0), InvalidGraphicOperation);
}

TEST(Bitmap, AssignIsIndependent) {
  TBitmap a(2, 2, TPixelFormat::pf24bit);
  TBitmap b;
  b.Assign(a);
  b.SetPixel(0, 0, clBlack);
  EXPECT_EQ(a.GetPixel(0, 0), clWhite);
}

// Large enough for the copy to be shared among threads; each assignment also tries the
// path that reuses a block of the same size.
TEST(Bitmap, CopiesAreIndependentAndCarryFormatAndPalette) {
  TBitmap big(1500, 1201, TPixelFormat::pf24bit);
  for (int y = 0; y < big.Height(); ++y)
    for (int x = 0; x < big.Width(); x += 7) big.SetPixel(x, y, RGB(x % 256, y % 256, (x + y) % 256));
  TBitmap copy(big);
  EXPECT_TRUE(copy.SameColours(big));
  EXPECT_EQ(copy.PixelFormat(), TPixelFormat::pf24bit);
  copy.SetPixel(7, 9, RGB(1, 2, 3));
  EXPECT_NE(big.GetPixel(7, 9), RGB(1, 2, 3));

  // Same block size, other format and palette: everything follows the source.
  TBitmap paletted(1500 * 3, 1201, TPixelFormat::pf8bit);
  ASSERT_EQ(paletted.RowBytes() * std::size_t(paletted.Height()), big.RowBytes() * std::size_t(big.Height()));
  paletted = big;
  EXPECT_EQ(paletted.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_TRUE(paletted.Palette().empty());
  EXPECT_TRUE(paletted.SameColours(big));
  TBitmap small(3, 1, TPixelFormat::pf8bit);
  small.SetPixel(1, 0, clBlack);
  paletted = small;
  EXPECT_EQ(paletted.PixelFormat(), TPixelFormat::pf8bit);
  EXPECT_EQ(paletted.Palette(), small.Palette());
  EXPECT_TRUE(paletted.SameColours(small));
  paletted = TBitmap();
  EXPECT_TRUE(paletted.Empty());
}

TEST(Bitmap, ForOverwriteHasTheSizeFormatAndPaletteAndZeroPadding) {
  for (TPixelFormat pf : {TPixelFormat::pf1bit, TPixelFormat::pf4bit, TPixelFormat::pf8bit, TPixelFormat::pf16bit,
                          TPixelFormat::pf24bit, TPixelFormat::pfDevice}) {
    SCOPED_TRACE(std::string(PixelFormatName(pf)));
    for (int w : {1, 5, 2001}) {
      const TBitmap b = TBitmap::ForOverwrite(w, 1100, pf);
      ASSERT_EQ(b.Width(), w);
      ASSERT_EQ(b.Height(), 1100);
      EXPECT_EQ(b.PixelFormat(), pf);
      EXPECT_EQ(b.Palette(), DefaultPalette(pf));
      const std::size_t whole = std::size_t(w) * std::size_t(BitsPerPixel(pf)) / 8;
      std::size_t stray = 0;
      for (int y = 0; y < b.Height(); ++y)
        for (std::size_t i = whole; i < b.RowBytes(); ++i) stray += b.ScanLine(y)[i] != 0;
      EXPECT_EQ(stray, 0u) << w;
    }
  }
  EXPECT_TRUE(TBitmap::ForOverwrite(0, 3, TPixelFormat::pf24bit).Empty());
  EXPECT_THROW(TBitmap::ForOverwrite(1 << 15, 1 << 14, TPixelFormat::pf24bit), OutOfMemoryError);
}

TEST(Bitmap, SetSizeForOverwriteGivesTheNewSizeWithZeroPadding) {
  TBitmap b(6, 4, TPixelFormat::pf24bit);
  b.FillRect({0, 0, 6, 4}, RGB(1, 2, 3));
  b.SetSizeForOverwrite(5, 3);  // fits the old block: padding 1 byte per row
  ASSERT_EQ(b.Width(), 5);
  ASSERT_EQ(b.Height(), 3);
  ASSERT_EQ(b.RowBytes(), 16u);
  EXPECT_EQ(b.PixelFormat(), TPixelFormat::pf24bit);
  for (int y = 0; y < 3; ++y) EXPECT_EQ(b.ScanLine(y)[15], 0) << y;
  EXPECT_EQ(b.GetPixel(5, 0), clInvalid);
  b.SetSizeForOverwrite(9, 7);  // larger: a new block
  ASSERT_EQ(b.Width(), 9);
  ASSERT_EQ(b.Height(), 7);
  for (int y = 0; y < 7; ++y) EXPECT_EQ(b.ScanLine(y)[27], 0) << y;
  EXPECT_THROW(b.SetSizeForOverwrite(1 << 15, 1 << 14), OutOfMemoryError);
  EXPECT_EQ(b.Width(), 9);
  b.SetSizeForOverwrite(0, 7);
  EXPECT_TRUE(b.Empty());
}

// The largest area, kMaxPixels (2^28), is accepted in any shape, and one row or column
// more is refused, by every way of giving a bitmap its size. At one bit per pixel each
// accepted block is 32 MiB; each shape is made one way, to keep the test quick.
TEST(Bitmap, TheLargestAreaIsAcceptedAndOneRowOrColumnMoreRefused) {
  enum class Way { kConstructor, kForOverwrite, kSetSize };
  struct Case {
    int w, h;
    bool ok;
    Way way = Way::kConstructor;  // of an accepted size
  };
  const Case cases[] = {
      {1 << 14, 1 << 14, true, Way::kConstructor},
      {1 << 28, 1, true, Way::kSetSize},
      {1 << 13, 1 << 15, true, Way::kForOverwrite},
      {1 << 14, (1 << 14) + 1, false},
      {(1 << 14) + 1, 1 << 14, false},
      {(1 << 28) + 1, 1, false},
      {1 << 13, (1 << 15) + 1, false},
  };
  static_assert(std::int64_t(1 << 14) * (1 << 14) == TBitmap::kMaxPixels);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    if (c.ok) {
      TBitmap b(1, 1, TPixelFormat::pf1bit);
      if (c.way == Way::kConstructor) b = TBitmap(c.w, c.h, TPixelFormat::pf1bit);
      if (c.way == Way::kForOverwrite) b = TBitmap::ForOverwrite(c.w, c.h, TPixelFormat::pf1bit);
      if (c.way == Way::kSetSize) b.SetSize(c.w, c.h);
      EXPECT_EQ(b.Width(), c.w);
      EXPECT_EQ(b.Height(), c.h);
      b.SetPixel(c.w - 1, c.h - 1, clBlack);
      EXPECT_EQ(b.GetPixel(c.w - 1, c.h - 1), clBlack);
      b.SetSizeForOverwrite(c.w, c.h);  // the block it has is large enough
      EXPECT_EQ(b.Width(), c.w);
    } else {
      EXPECT_THROW(TBitmap(c.w, c.h, TPixelFormat::pf1bit), OutOfMemoryError);
      EXPECT_THROW(TBitmap::ForOverwrite(c.w, c.h, TPixelFormat::pf1bit), OutOfMemoryError);
      TBitmap sized(3, 2, TPixelFormat::pf1bit);
      EXPECT_THROW(sized.SetSize(c.w, c.h), OutOfMemoryError);
      EXPECT_THROW(sized.SetSizeForOverwrite(c.w, c.h), OutOfMemoryError);
      EXPECT_EQ(sized.Width(), 3);  // an error leaves the bitmap as it was
      EXPECT_EQ(sized.Height(), 2);
    }
  }
}

TEST(Bitmap, DIBitsAreBottomUp) {
  TBitmap a(2, 2, TPixelFormat::pf24bit);
  a.SetPixel(0, 1, RGB(10, 20, 30));
  const auto block = GetDIBits32(a);
  ASSERT_EQ(block.size(), 16u);
  EXPECT_EQ(block[0], 30);
  EXPECT_EQ(block[1], 20);
  EXPECT_EQ(block[2], 10);
  EXPECT_EQ(block[3], 0);
}

// Every format read back through the row reader, over every span of a row (odd starts
// in sub-byte rows, a last pixel that ends the block), against the canvas's own reading;
// indexes past a short colour table read black. Render and the DIB copy read the same.
TEST(Bitmap, RowReaderGivesTheCanvasColoursInEveryFormat) {
  for (TPixelFormat pf : test_support::kEveryPixelFormat) {
    for (int w : {1, 3, 4, 9}) {
      SCOPED_TRACE(std::string(PixelFormatName(pf)) + " width " + std::to_string(w));
      const int h = 3;
      TBitmap b(w, h, pf);
      unsigned seed = 12345;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          seed = seed * 1103515245u + 12345u;
          b.SetPixel(x, y, TColor((seed >> 5) & 0xFFFFFF));
        }
      if (IsPaletted(pf)) {  // the table cut short: the upper indexes now read black
        std::vector<TRGBQuad> shorter = b.Palette();
        shorter.resize(shorter.size() / 2 + 1);
        b.SetPalette(shorter);
      }
      for (std::uint8_t fourth : {std::uint8_t(0), std::uint8_t(255)}) {
        const BgraRowReader reader(b, fourth);
        for (int y = 0; y < h; ++y)
          for (int x0 = 0; x0 <= w; ++x0)
            for (int x1 = x0; x1 <= w; ++x1) {
              std::vector<std::uint8_t> out(std::size_t(w + 1) * 4, 0xAB);
              reader.Read(y, x0, x1, out.data());
              for (int x = x0; x < x1; ++x) {
                const std::uint8_t* p = &out[std::size_t(x - x0) * 4];
                const TColor c = b.GetPixel(x, y);
                ASSERT_EQ(TColor(p[2] | (p[1] << 8) | (p[0] << 16)), c) << x << "," << y << " from " << x0;
                ASSERT_EQ(p[3], fourth);
              }
              for (std::size_t i = std::size_t(x1 - x0) * 4; i < out.size(); ++i) ASSERT_EQ(out[i], 0xAB);
            }
      }
      const Raster r = b.Render();
      const auto dib = GetDIBits32(b);
      ASSERT_EQ(r.bgra.size(), std::size_t(w) * h * 4);
      ASSERT_EQ(dib.size(), r.bgra.size());
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::uint8_t* p = &r.bgra[(std::size_t(y) * w + x) * 4];
          const std::uint8_t* q = &dib[(std::size_t(h - 1 - y) * w + x) * 4];
          EXPECT_EQ(TColor(p[2] | (p[1] << 8) | (p[0] << 16)), b.GetPixel(x, y));
          EXPECT_EQ(p[3], 255);
          EXPECT_EQ(TColor(q[2] | (q[1] << 8) | (q[0] << 16)), b.GetPixel(x, y));
          EXPECT_EQ(q[3], 0);
        }
    }
  }
}

TEST(Bitmap, BitBltHonoursClip) {
  TBitmap src(4, 4, TPixelFormat::pf24bit);
  src.FillRect({0, 0, 4, 4}, clBlack);
  TBitmap dst(4, 4, TPixelFormat::pf24bit);
  const TRect clip{1, 1, 3, 3};
  dst.BitBlt(0, 0, 4, 4, src, 0, 0, &clip);
  EXPECT_EQ(dst.GetPixel(0, 0), clWhite);
  EXPECT_EQ(dst.GetPixel(1, 1), clBlack);
  EXPECT_EQ(dst.GetPixel(2, 2), clBlack);
  EXPECT_EQ(dst.GetPixel(3, 3), clWhite);
}

}  // namespace
}  // namespace platform
