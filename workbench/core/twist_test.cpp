#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "platform/parallel.h"
#include "workbench/core/sincos_single.h"
#include "workbench/core/single_rounding.h"
#include "workbench/core/test_pictures.h"
#include "workbench/core/workbench.h"

namespace workbench {
namespace {

using platform::TBitmap;
using platform::TColor;
using platform::TPixelFormat;
using testing::FirstDifference;
using testing::RandomPicture;
using testing::ThreadLimit;

// The twist written out plainly, step by step as it is described: every quantity a float
// stored from an extended expression, sinl and cosl called separately, the angle from its
// own reading of the polar-angle rule, no threads and no shortcuts.
float PlainPolarAngle(float x, float y) {
  if (x == 0) {
    if (y > 0) return std::bit_cast<float>(0x3FC90FDBu);
    return std::bit_cast<float>(0xBFC90FDBu);
  }
  long double a = atanl(static_cast<long double>(y) / static_cast<long double>(x));
  if (x > 0) return static_cast<float>(a);
  return static_cast<float>(a + 3.14159265358979323851L);
}

TBitmap PlainTwist(const TBitmap& source, int k) {
  using LD = long double;
  const int w = source.Width(), h = source.Height();
  TBitmap dest(w, h, TPixelFormat::pf24bit);
  const float phase = std::bit_cast<float>(0xBFC90FDBu);
  const float cx = static_cast<float>(static_cast<LD>(w - 1) / 2);
  const float cy = static_cast<float>(static_cast<LD>(h - 1) / 2);
  for (int y = 0; y <= h - 1; ++y) {
    for (int x = 0; x <= w - 1; ++x) {
      const float dx = static_cast<float>(static_cast<LD>(x) - cx);
      const float dy = static_cast<float>(static_cast<LD>(y) - cy);
      const float r = static_cast<float>(sqrtl(static_cast<LD>(dx) * dx + static_cast<LD>(dy) * dy));
      float ox, oy;
      if (r == 0) {
        ox = 0;
        oy = 0;
      } else {
        const float alpha = PlainPolarAngle(dx, dy);
        const float theta =
            static_cast<float>(static_cast<LD>(alpha) - static_cast<LD>(r) / k - static_cast<LD>(phase));
        ox = static_cast<float>(cosl(theta) * static_cast<LD>(r));
        oy = static_cast<float>(sinl(theta) * static_cast<LD>(r));
      }
      const float u = static_cast<float>(static_cast<LD>(ox) + cx);
      const float v = static_cast<float>(static_cast<LD>(oy) + cy);
      int sx = static_cast<int>(platform::Trunc(u));
      int sy = static_cast<int>(platform::Trunc(v));
      float wy0, wy1, wx0, wx1;
      if (v >= 0) {
        const float fy = static_cast<float>(static_cast<LD>(v) - sy);
        wy0 = static_cast<float>(1 - static_cast<LD>(fy));
        wy1 = fy;
      } else {
        wy0 = static_cast<float>(static_cast<LD>(sy) - v);
        wy1 = static_cast<float>(1 - static_cast<LD>(wy0));
      }
      if (u >= 0) {
        const float fx = static_cast<float>(static_cast<LD>(u) - sx);
        wx0 = static_cast<float>(1 - static_cast<LD>(fx));
        wx1 = fx;
      } else {
        wx0 = static_cast<float>(static_cast<LD>(sx) - u);
        wx1 = static_cast<float>(1 - static_cast<LD>(wx0));
      }
      if (sx < 0)
        sx = (w - 1) - ((-sx) % w);
      else if (sx > w - 1)
        sx = sx % w;
      if (sy < 0)
        sy = (h - 1) - ((-sy) % h);
      else if (sy > h - 1)
        sy = sy % h;
      float sums[3] = {0, 0, 0};
      for (int i = 0; i <= 1; ++i) {
        for (int j = 0; j <= 1; ++j) {
          const int row = sy + j < h ? sy + j : h - sy - j;
          const int col = sx + i < w ? sx + i : w - sx - i;
          const float weight = static_cast<float>(static_cast<LD>(i == 0 ? wx0 : wx1) * (j == 0 ? wy0 : wy1));
          const std::uint8_t* p = source.ScanLine(row) + 3 * col;
          for (int b = 0; b < 3; ++b) sums[b] = static_cast<float>(static_cast<LD>(p[b]) * weight + sums[b]);
        }
      }
      std::uint8_t* q = dest.ScanLine(y) + 3 * x;
      for (int b = 0; b < 3; ++b) q[b] = static_cast<std::uint8_t>(platform::Round(sums[b]));
    }
  }
  return dest;
}

TBitmap Twisted(const TBitmap& picture) {
  Workbench wb;
  testing::Open(wb, picture);
  wb.twistClick();
  return wb.picture.Bitmap();
}

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

TEST(PolarAngle, AxesQuadrantsAndTheLowerLeftQuarter) {
  EXPECT_EQ(Bits(PolarAngle(0, 3)), 0x3FC90FDBu);
  EXPECT_EQ(Bits(PolarAngle(0, -3)), 0xBFC90FDBu);
  EXPECT_EQ(Bits(PolarAngle(0, -0.0f)), 0xBFC90FDBu);  // Y = 0 is not above the axis
  EXPECT_EQ(PolarAngle(2, 0), 0.0f);
  EXPECT_EQ(Bits(PolarAngle(-2, 0)), Bits(static_cast<float>(3.14159265358979323851L)));
  EXPECT_EQ(PolarAngle(1, 1), static_cast<float>(atanl(1.0L)));
  // X < 0 and Y < 0: between π and 3π/2, not between −π and −π/2.
  const float lower_left = PolarAngle(-1, -1);
  EXPECT_GT(lower_left, 3.14159f);
  EXPECT_LT(lower_left, 4.7124f);
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> any(-3000, 3000);
  for (int n = 0; n < 20000; ++n) {
    const float x = std::round(any(rng)) / 2, y = std::round(any(rng)) / 2;
    if (x == 0 && y == 0) continue;
    ASSERT_EQ(Bits(PolarAngle(x, y)), Bits(PlainPolarAngle(x, y))) << x << "," << y;
  }
}

// The single θ of the twist lies in [−1024, 8] for any picture up to 150 000 pixels from
// the centre; there the double sine and cosine of SinCosOfSingle must stay within 2^−51 of
// sinl's and cosl's, relatively, for the products to skip the extended functions.

/// Singles with bit patterns [begin, end), on both sides of zero: the pattern of −x is
/// that of x with the top bit set.
struct BitRange {
  std::uint32_t begin;
  std::uint32_t end;
};

/// The worst relative difference between SinCosOfSingle and sincosl (which gives sinl's
/// and cosl's bits) over the singles of the ranges, on all worker threads.
long double WorstSineAndCosine(const std::vector<BitRange>& ranges) {
  std::vector<long double> worst(ranges.size(), 0);
  // A cost far above any band's: one range per band, on every thread.
  platform::ParallelRows(int(ranges.size()), std::uint64_t(ranges.size()) << 30, [&](int begin, int end) {
    for (int n = begin; n < end; ++n) {
      long double w = 0;
      for (std::uint32_t bits = ranges[std::size_t(n)].begin; bits != ranges[std::size_t(n)].end; ++bits) {
        const float t = std::bit_cast<float>(bits);
        long double s, c;
        sincosl(t, &s, &c);
        double sd, cd;
        SinCosOfSingle(t, sd, cd);
        if (s != 0)
          w = std::max(w, fabsl((static_cast<long double>(sd) - s) / s));
        else if (sd != 0)
          w = 1;
        w = std::max(w, fabsl((static_cast<long double>(cd) - c) / c));
      }
      worst[std::size_t(n)] = w;
    }
  });
  return *std::max_element(worst.begin(), worst.end());
}

/// The bit patterns of the singles from a to b (a ≤ b, both in the twist's range).
std::vector<BitRange> SinglesBetween(float a, float b) {
  const auto bits = [](float f) { return std::bit_cast<std::uint32_t>(f); };
  std::vector<BitRange> out;
  auto add = [&](std::uint32_t from, std::uint32_t to) {  // [from, to], cut into pieces
    for (std::uint64_t p = from; p <= to; p += 1 << 20)
      out.push_back({std::uint32_t(p), std::uint32_t(std::min<std::uint64_t>(to, p + (1 << 20) - 1) + 1)});
  };
  if (a < 0 && b < 0) {
    add(bits(b), bits(a));
  } else if (a >= 0) {
    add(bits(a), bits(b));
  } else {
    add(0x80000000u, bits(a));
    add(0, bits(b));
  }
  return out;
}

// Where the claim is hardest, and a sample of the rest. Checking every single of the
// range (below, disabled) takes minutes on all cores and far longer on CI's two, under
// the sanitizers more still, so CI checks where the errors are largest: the double
// reduction's error is absolute, so relative to the result it grows as the reduced angle
// nears 0, that is near the multiples of π/2, where sine or cosine nears 0; near the odd
// multiples of π/4 the reduction switches quadrant. 8193 singles around each such point
// of the range, both ends of the range, the smallest singles, and 2^20 singles in random runs.
TEST(Twist, SineAndCosineOfTheHardestSinglesAndASample) {
  std::vector<BitRange> ranges;
  const long double quarter = 3.14159265358979323846264338327950288L / 4;
  for (int k = -1304; k <= 10; ++k) {
    const float centre = static_cast<float>(k * quarter);
    if (!(centre >= -1024.0f && centre <= 8.0f)) continue;
    float a = centre;
    float b = centre;
    for (int n = 0; n < 4096; ++n) {
      a = std::max(std::nextafter(a, -2000.0f), -1024.0f);
      b = std::min(std::nextafter(b, 9.0f), 8.0f);
    }
    for (const BitRange& r : SinglesBetween(a, b)) ranges.push_back(r);
  }
  for (const BitRange& r : SinglesBetween(-1024.0f, -1023.999f)) ranges.push_back(r);
  for (const BitRange& r : SinglesBetween(7.999f, 8.0f)) ranges.push_back(r);
  std::mt19937 rng(99);
  std::uniform_int_distribution<std::uint32_t> any(0, 0xFFFFFFFFu);
  for (int n = 0; n < (1 << 14);) {  // 2^14 runs of 64 neighbouring singles
    const std::uint32_t bits = any(rng);
    const float first = std::bit_cast<float>(bits);
    const float last = std::bit_cast<float>(bits + 63);
    if (!(first >= -1024.0f && first <= 8.0f && last >= -1024.0f && last <= 8.0f)) continue;
    ranges.push_back({bits, bits + 64});
    ++n;
  }
  EXPECT_LT(WorstSineAndCosine(ranges), 0x1p-51L);
}

// The whole claim, for every single θ in [−1024, 8] (2.2·10^9 values, minutes on all
// cores): run with --gtest_also_run_disabled_tests after a change of the C library or of
// SinCosOfSingle.
TEST(Twist, DISABLED_SineAndCosineOfEverySingleInRange) {
  EXPECT_LT(WorstSineAndCosine(SinglesBetween(-1024.0f, 8.0f)), 0x1p-51L);
}

TEST(Twist, EmptyPictureOnlyAsksForOne) {
  Workbench wb;
  std::string shown;
  wb.hooks.show_message = [&](const std::string& text) { shown += text; };
  wb.status_text = "earlier";
  wb.StartTick = 7;
  wb.StopTick = 9;
  wb.twistClick();
  EXPECT_EQ(shown, "请加载图片");
  EXPECT_EQ(wb.status_text, "earlier");
  EXPECT_EQ(wb.StartTick, 7u);
  EXPECT_EQ(wb.StopTick, 9u);
  EXPECT_TRUE(wb.picture.Empty());
}

TEST(Twist, NearTheCentreAQuarterTurn) {
  // 5 × 5: destination (3, 2), right of the centre, draws almost wholly on (2, 3) below it
  // (weight about 0.993) and a little on (3, 3) (about 0.007).
  TBitmap only_below = testing::Plain(5, 5, platform::clBlack);
  only_below.SetPixel(2, 3, platform::RGB(255, 255, 255));
  TBitmap only_diagonal = testing::Plain(5, 5, platform::clBlack);
  only_diagonal.SetPixel(3, 3, platform::RGB(255, 255, 255));
  const int a = platform::GetRValue(Twisted(only_below).GetPixel(3, 2));
  const int b = platform::GetRValue(Twisted(only_diagonal).GetPixel(3, 2));
  EXPECT_GE(a, 252);
  EXPECT_LE(a, 254);
  EXPECT_GE(b, 1);
  EXPECT_LE(b, 3);
}

TEST(Twist, SmallAndPlainPictures) {
  {
    SCOPED_TRACE("1x1 unchanged");
    const TBitmap one = testing::Plain(1, 1, platform::RGB(9, 99, 199));
    EXPECT_EQ(FirstDifference(Twisted(one), one), "");
  }
  {
    SCOPED_TRACE("the centre pixel of an odd picture keeps its colour");
    const TBitmap src = testing::Pattern(9, 7);
    EXPECT_EQ(Twisted(src).GetPixel(4, 3), src.GetPixel(4, 3));
  }
  for (const auto& size : {std::pair{37, 23}, std::pair{8, 8}, std::pair{1, 40}, std::pair{300, 2}}) {
    SCOPED_TRACE("one colour stays that colour");
    for (const TColor c : {platform::RGB(255, 255, 255), platform::RGB(17, 128, 254), platform::RGB(1, 0, 255)}) {
      const TBitmap plain = testing::Plain(size.first, size.second, c);
      EXPECT_EQ(FirstDifference(Twisted(plain), plain), "");
    }
  }
}

TEST(Twist, PictureBecomes24BitAndKeepsItsPlace) {
  std::mt19937 rng(4);
  const TBitmap colours = RandomPicture(rng, 21, 14);
  for (const TPixelFormat pf : {TPixelFormat::pfDevice, TPixelFormat::pf8bit, TPixelFormat::pf16bit}) {
    SCOPED_TRACE(std::string(platform::PixelFormatName(pf)));
    TBitmap src = colours;
    src.SetPixelFormat(pf);
    Workbench wb;
    testing::Open(wb, src);
    const ControlRect before = wb.image1;
    wb.twistClick();
    const TBitmap& out = wb.picture.Bitmap();
    EXPECT_EQ(out.PixelFormat(), TPixelFormat::pf24bit);
    TBitmap as24 = src;
    as24.SetPixelFormat(TPixelFormat::pf24bit);
    EXPECT_EQ(FirstDifference(out, PlainTwist(as24, 150)), "");
    EXPECT_EQ(wb.image1.left, before.left);
    EXPECT_EQ(wb.image1.top, before.top);
    EXPECT_EQ(wb.image1.width, 21);
    EXPECT_EQ(wb.image1.height, 14);
  }
}

TEST(Twist, StatusBarShowsTheElapsedTime) {
  Workbench wb;
  testing::Open(wb, testing::Pattern(40, 30));
  wb.status_text = "earlier";
  wb.caption = "unchanged";
  wb.twistClick();
  const std::string elapsed = std::to_string(static_cast<std::int32_t>(wb.StopTick - wb.StartTick));
  EXPECT_EQ(wb.status_text, "  完成时间: " + elapsed + "毫秒");
  EXPECT_EQ(wb.caption, "unchanged");
}

// Rows on threads and the double-precision shortcut against the plain reading: odd and
// even sides, strips (where most positions wrap), several divisors.
TEST(Twist, MatchesThePlainReadingForAnySizeAndThreadCount) {
  std::mt19937 rng(2025);
  const int sizes[][2] = {{1, 1},  {2, 1},  {1, 2},   {2, 2},   {3, 3},     {4, 5},   {5, 5},   {1, 17},   {17, 1},
                          {6, 11}, {16, 9}, {33, 32}, {64, 47}, {101, 100}, {310, 7}, {3, 290}, {257, 190}};
  for (const auto& size : sizes) {
    const TBitmap src = RandomPicture(rng, size[0], size[1]);
    for (const int k : {150, 1, 7, -40}) {
      SCOPED_TRACE(testing::SizeOf(src) + " K=" + std::to_string(k));
      const TBitmap want = PlainTwist(src, k);
      for (const int threads : {1, 3, 8}) {
        const ThreadLimit limit(threads);
        Workbench wb;
        TBitmap got(src.Width(), src.Height(), TPixelFormat::pf24bit);
        wb.TwistBitmap(src, got, k);
        ASSERT_EQ(FirstDifference(got, want), "") << threads << " threads";
      }
    }
  }
}

// Far from the centre θ leaves the range of the shortcut and the extended functions are
// used directly; a long strip reaches there.
TEST(Twist, MatchesThePlainReadingFarFromTheCentre) {
  std::mt19937 rng(8);
  const TBitmap src = RandomPicture(rng, 40001, 3);
  const ThreadLimit limit(4);
  Workbench wb;
  TBitmap got(src.Width(), src.Height(), TPixelFormat::pf24bit);
  wb.TwistBitmap(src, got, 15);  // θ down to about −1333 at the ends
  EXPECT_EQ(FirstDifference(got, PlainTwist(src, 15)), "");
}

}  // namespace
}  // namespace workbench
