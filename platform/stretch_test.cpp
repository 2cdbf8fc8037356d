#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>

#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/parallel.h"
#include "platform/testing/pictures.h"

namespace platform {
namespace {

// The mean colour over the area that target pixel (tx, ty) covers, computed pixel by pixel
// from the overlaps in units of 1/(dw·dh) of a source pixel, rounded to nearest with
// halves up. Source pixels outside the source count as black.
TColor Reference(const TBitmap& src, const TRect& s, const TRect& d, int tx, int ty) {
  const std::int64_t sw = s.Width(), sh = s.Height(), dw = d.Width(), dh = d.Height();
  const std::int64_t u = tx - d.left, v = ty - d.top;
  std::int64_t sum[3] = {0, 0, 0}, area = 0;
  for (std::int64_t j = 0; j < sh; ++j) {
    const std::int64_t oy = std::min((v + 1) * sh, (j + 1) * dh) - std::max(v * sh, j * dh);
    if (oy <= 0) continue;
    for (std::int64_t i = 0; i < sw; ++i) {
      const std::int64_t ox = std::min((u + 1) * sw, (i + 1) * dw) - std::max(u * sw, i * dw);
      if (ox <= 0) continue;
      const TColor c0 = src.GetPixel(int(s.left + i), int(s.top + j));
      const TColor c = c0 == clInvalid ? clBlack : c0;
      sum[0] += GetRValue(c) * ox * oy;
      sum[1] += GetGValue(c) * ox * oy;
      sum[2] += GetBValue(c) * ox * oy;
      area += ox * oy;
    }
  }
  auto mean = [area](std::int64_t x) { return int((2 * x + area) / (2 * area)); };
  return RGB(mean(sum[0]), mean(sum[1]), mean(sum[2]));
}

TBitmap Noise(int w, int h, TPixelFormat pf, unsigned seed) {
  std::mt19937 rng(seed);
  TBitmap b(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, TColor(rng() & 0xFFFFFF));
  return b;
}

int Mismatches(const TBitmap& target, const TBitmap& before, const TBitmap& src, const TRect& s, const TRect& d) {
  int wrong = 0;
  for (int y = 0; y < target.Height(); ++y)
    for (int x = 0; x < target.Width(); ++x) {
      const bool inside = x >= d.left && x < d.right && y >= d.top && y < d.bottom;
      const TColor want = inside ? Reference(src, s, d, x, y) : before.GetPixel(x, y);
      wrong += target.GetPixel(x, y) != want;
    }
  return wrong;
}

TEST(StretchBltHalftone, AreaAverageOfTwoAndThreeColumns) {
  TBitmap src(2, 1, TPixelFormat::pf24bit);
  src.SetPixel(0, 0, RGB(0, 0, 0));
  src.SetPixel(1, 0, RGB(200, 100, 50));
  TBitmap dst(1, 1, TPixelFormat::pf24bit);
  StretchBltHalftone(dst, {0, 0, 1, 1}, src, {0, 0, 2, 1});
  EXPECT_EQ(dst.GetPixel(0, 0), RGB(100, 50, 25));
  // Three source pixels onto two: the middle one is shared half and half.
  TBitmap s3(3, 1, TPixelFormat::pf24bit);
  s3.SetPixel(0, 0, RGB(30, 30, 30));
  s3.SetPixel(1, 0, RGB(60, 60, 60));
  s3.SetPixel(2, 0, RGB(90, 90, 90));
  TBitmap d2(2, 1, TPixelFormat::pf24bit);
  StretchBltHalftone(d2, {0, 0, 2, 1}, s3, {0, 0, 3, 1});
  EXPECT_EQ(d2.GetPixel(0, 0), RGB(40, 40, 40));
  EXPECT_EQ(d2.GetPixel(1, 0), RGB(80, 80, 80));
}

// A destination hanging over the right edge is cut off there: the row's other pixels,
// and those of the rows after it (where a row written too far would run on), keep their
// colours, in each format the stretch writes itself.
TEST(StretchBltHalftone, ADestinationOverTheRightEdgeLeavesThePixelsBesideIt) {
  const TBitmap src = Noise(20, 12, TPixelFormat::pf24bit, 12);
  const TRect s{0, 0, 20, 12};
  for (const TPixelFormat pf : {TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pfDevice}) {
    for (const TRect d : {TRect{19, 4, 45, 11}, TRect{29, 0, 31, 20}, TRect{25, 13, 40, 20}}) {
      SCOPED_TRACE(std::string(PixelFormatName(pf)) + " at " + std::to_string(d.left) + "," + std::to_string(d.top));
      TBitmap target = Noise(30, 20, pf, 13);
      const TBitmap before = target;
      StretchBltHalftone(target, d, src, s);
      EXPECT_EQ(Mismatches(target, before, src, s, d), 0);
    }
  }
}

// The fourth byte of a 32-bit pixel the stretch writes is 0, whatever it held before and
// whatever the source's fourth bytes hold; outside the destination it keeps its value.
TEST(StretchBltHalftone, ThirtyTwoBitTargetsGetAZeroFourthByte) {
  TBitmap src = Noise(7, 5, TPixelFormat::pf32bit, 14);
  for (int y = 0; y < src.Height(); ++y)
    for (int x = 0; x < src.Width(); ++x) src.ScanLine(y)[4 * x + 3] = 0xC3;
  for (const TPixelFormat pf : {TPixelFormat::pf32bit, TPixelFormat::pfDevice}) {
    SCOPED_TRACE(std::string(PixelFormatName(pf)));
    TBitmap target = Noise(9, 6, pf, 15);
    for (int y = 0; y < target.Height(); ++y)
      for (int x = 0; x < target.Width(); ++x) target.ScanLine(y)[4 * x + 3] = 0x5A;
    const TBitmap before = target;
    const TRect d{1, 1, 6, 5}, s{0, 0, 7, 5};
    StretchBltHalftone(target, d, src, s);
    EXPECT_EQ(Mismatches(target, before, src, s, d), 0);
    int wrong = 0;
    for (int y = 0; y < target.Height(); ++y)
      for (int x = 0; x < target.Width(); ++x) {
        const bool inside = x >= d.left && x < d.right && y >= d.top && y < d.bottom;
        wrong += target.ScanLine(y)[4 * x + 3] != (inside ? 0 : 0x5A);
      }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(StretchBltHalftone, IsTheExactAreaMean) {
  struct Case {
    int sw, sh, dw, dh;
  };
  const Case cases[] = {{3, 2, 2, 3},   {10, 10, 9, 9},   {10, 10, 11, 11}, {1, 1, 7, 5},    {7, 5, 1, 1},
                        {13, 7, 13, 7}, {60, 40, 54, 36}, {17, 3, 300, 1},  {1000, 1, 7, 1}, {9, 31, 4, 40}};
  unsigned seed = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                 std::to_string(c.dh));
    const TBitmap src = Noise(c.sw, c.sh, TPixelFormat::pf24bit, seed++);
    for (const int threads : {1, 3, 8}) {  // rows shared out even for these small pictures
      const WorkerThreadsScope scope(threads, SmallWork::kShared);
      TBitmap target(c.dw, c.dh, TPixelFormat::pf24bit);
      const TBitmap before = target;
      const TRect s{0, 0, c.sw, c.sh}, d{0, 0, c.dw, c.dh};
      StretchBltHalftone(target, d, src, s);
      EXPECT_EQ(Mismatches(target, before, src, s, d), 0) << threads << " threads";
    }
  }
}

// The source rectangle may reach past the source (black there) up to the area of the
// largest bitmap, which keeps every sum exact; beyond, the stretch refuses.
TEST(StretchBltHalftone, SourceRectanglesUpToTheLargestBitmap) {
  TBitmap src(2, 2, TPixelFormat::pf24bit);
  src.FillRect({0, 0, 2, 2}, clWhite);
  TBitmap target(2, 1, TPixelFormat::pf24bit);
  StretchBltHalftone(target, {0, 0, 2, 1}, src, {0, 0, 4, 2});  // the right half outside
  EXPECT_EQ(target.GetPixel(0, 0), clWhite);
  EXPECT_EQ(target.GetPixel(1, 0), clBlack);
  constexpr int kSide = 1 << 14;
  static_assert(std::int64_t(kSide) * kSide == TBitmap::kMaxPixels);
  for (const TRect s : {TRect{0, 0, kSide + 1, kSide}, TRect{0, 0, kSide, kSide + 1}, TRect{0, 0, 1 << 29, 1},
                        TRect{-kSide, -kSide, kSide, kSide}}) {
    SCOPED_TRACE(std::to_string(s.Width()) + "x" + std::to_string(s.Height()));
    EXPECT_THROW(StretchBltHalftone(target, {0, 0, 2, 1}, src, s), OutOfMemoryError);
  }
}

TEST(StretchBltHalftone, SameSizeIsAPlainCopy) {
  const TBitmap src = Noise(31, 17, TPixelFormat::pf24bit, 7);
  TBitmap target(31, 17, TPixelFormat::pf24bit);
  StretchBltHalftone(target, {0, 0, 31, 17}, src, {0, 0, 31, 17});
  EXPECT_TRUE(target.SameColours(src));
}

TEST(StretchBltHalftone, ClipsToTheTargetAndReadsBlackOutsideTheSource) {
  const TBitmap src = Noise(20, 12, TPixelFormat::pfDevice, 3);
  TBitmap target = Noise(30, 20, TPixelFormat::pf24bit, 4);
  const TBitmap before = target;
  // Destination hanging over the left and bottom edges; source reaching past the right.
  const TRect d{-7, 5, 18, 27}, s{4, 2, 26, 12};
  StretchBltHalftone(target, d, src, s);
  EXPECT_EQ(Mismatches(target, before, src, s, d), 0);
}

TEST(StretchBltHalftone, WritesInTheTargetsFormat) {
  const TBitmap src = Noise(9, 9, TPixelFormat::pf8bit, 5);
  for (TPixelFormat pf : {TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pfDevice, TPixelFormat::pf16bit,
                          TPixelFormat::pf8bit}) {
    SCOPED_TRACE(std::string(PixelFormatName(pf)));
    TBitmap target(4, 4, pf);
    StretchBltHalftone(target, {0, 0, 4, 4}, src, {0, 0, 9, 9});
    EXPECT_EQ(target.PixelFormat(), pf);
    // Each pixel as the target's format stores the exact mean.
    TBitmap probe(1, 1, pf);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        probe.SetPixel(0, 0, Reference(src, {0, 0, 9, 9}, {0, 0, 4, 4}, x, y));
        ASSERT_EQ(target.GetPixel(x, y), probe.GetPixel(0, 0)) << x << "," << y;
      }
  }
}

TEST(StretchBltHalftone, ReadsEverySourceFormat) {
  for (TPixelFormat pf : test_support::kEveryPixelFormat) {
    SCOPED_TRACE(std::string(PixelFormatName(pf)));
    const TBitmap src = Noise(13, 7, pf, 6);
    TBitmap target(9, 10, TPixelFormat::pf24bit);
    const TBitmap before = target;
    const TRect d{0, 0, 9, 10}, s{-2, 1, 12, 8};  // a source reaching past the left edge
    StretchBltHalftone(target, d, src, s);
    EXPECT_EQ(Mismatches(target, before, src, s, d), 0);
  }
}

// Large enough to be shared among threads: every row must still be the exact mean.
TEST(StretchBltHalftone, LargePicturesAgreeWithTheReferenceRowForRow) {
  const TBitmap src = Noise(1203, 907, TPixelFormat::pf24bit, 11);
  for (const auto& size : {std::pair{1082, 816}, std::pair{1323, 997}}) {
    TBitmap target(size.first, size.second, TPixelFormat::pf24bit);
    const TRect s{0, 0, 1203, 907}, d{0, 0, size.first, size.second};
    StretchBltHalftone(target, d, src, s);
    std::mt19937 rng(2);
    int wrong = 0;
    for (int k = 0; k < 400; ++k) {
      const int x = int(rng() % unsigned(size.first)), y = int(rng() % unsigned(size.second));
      wrong += target.GetPixel(x, y) != Reference(src, s, d, x, y);
    }
    EXPECT_EQ(wrong, 0);
  }
}

TEST(StretchBltHalftone, EmptyRectanglesDrawNothing) {
  const TBitmap src = Noise(5, 5, TPixelFormat::pf24bit, 9);
  TBitmap target = Noise(5, 5, TPixelFormat::pf24bit, 10);
  const TBitmap before = target;
  StretchBltHalftone(target, {0, 0, 0, 5}, src, {0, 0, 5, 5});
  StretchBltHalftone(target, {0, 0, 5, 5}, src, {0, 0, 5, 0});
  StretchBltHalftone(target, {0, 0, 5, 5}, TBitmap(), {0, 0, 0, 0});
  EXPECT_TRUE(target.SameColours(before));
}

}  // namespace
}  // namespace platform
