#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "platform/parallel.h"
#include "workbench/core/test_pictures.h"
#include "workbench/core/workbench.h"

namespace workbench {
namespace {

using platform::TBitmap;
using platform::TColor;
using platform::TPixelFormat;
using testing::Marker;
using testing::Pattern;
using testing::RandomPicture;
using testing::ThreadLimit;

// The wave written out plainly as it is described: columns outside, rows inside, the
// displacement in extended precision for every pixel, one colour get and set per pixel.
TBitmap PlainWave(const TBitmap& picture, int a, int b, int m, int fw, int fh) {
  TBitmap dest = picture;
  const TBitmap source = picture;
  for (int x = 0; x <= source.Width() - 1; ++x) {
    for (int y = 0; y <= source.Height() - 1; ++y) {
      std::int64_t sx = platform::Round(x + m * sinl(static_cast<long double>(y) / b));
      std::int64_t sy = platform::Round(y + m * sinl(static_cast<long double>(x) / a));
      if (sx < 0)
        sx = (fw - 1) - ((-sx) % fw);
      else if (sx >= fw)
        sx = sx % fw;
      if (sy < 0)
        sy = (fh - 1) - ((-sy) % fh);
      else if (sy >= fh)
        sy = sy % fh;
      if (sx >= source.Width() || sy >= source.Height())
        dest.SetPixel(x, y, platform::clBlack);
      else
        dest.SetPixel(x, y, source.GetPixel(int(sx), int(sy)));
    }
  }
  return dest;
}

// Compares stored pixels too (indexes of a paletted picture), not only colours.
std::string FirstDifference(const TBitmap& got, const TBitmap& want) {
  if (got.Width() != want.Width() || got.Height() != want.Height())
    return "size " + testing::SizeOf(got) + " instead of " + testing::SizeOf(want);
  if (got.PixelFormat() != want.PixelFormat())
    return "format " + std::string(platform::PixelFormatName(got.PixelFormat()));
  for (int y = 0; y < got.Height(); ++y) {
    const std::size_t used =
        (std::size_t(got.Width()) * std::size_t(platform::BitsPerPixel(got.PixelFormat())) + 7) / 8;
    for (std::size_t k = 0; k < used; ++k)
      if (got.ScanLine(y)[k] != want.ScanLine(y)[k])
        return "row " + std::to_string(y) + " byte " + std::to_string(k) + ": " + std::to_string(got.ScanLine(y)[k]) +
               " instead of " + std::to_string(want.ScanLine(y)[k]);
  }
  return "";
}

TBitmap Waved(const TBitmap& picture, int fw = 696, int fh = 482) {
  Workbench wb;
  wb.form_width = fw;
  wb.form_height = fh;
  testing::Open(wb, picture);
  wb.WrapClick();
  return wb.picture.Bitmap();
}

TEST(Wave, EmptyPictureOnlyAsksForOne) {
  Workbench wb;
  std::string shown;
  wb.hooks.show_message = [&](const std::string& text) { shown += text; };
  wb.status_text = "earlier";
  wb.StartTick = 3;
  wb.WrapClick();
  EXPECT_EQ(shown, "请加载图片");
  EXPECT_EQ(wb.status_text, "earlier");
  EXPECT_EQ(wb.StartTick, 3u);
  EXPECT_TRUE(wb.picture.Empty());
}

TEST(Wave, RowZeroMovesOnlyVertically) {
  const TBitmap src = Pattern(20, 10);
  const TBitmap out = Waved(src);
  // Columns 0 .. 6 from rows 0, 1, 2, 2, 2, 1, 0 of their own column.
  const int rows[] = {0, 1, 2, 2, 2, 1, 0};
  for (int x = 0; x < 7; ++x) EXPECT_EQ(out.GetPixel(x, 0), Marker(x, rows[x])) << x;
  // Columns 7 .. 12 go to rows −1, −2, −2, −2, −1, −1, which wrap to FH − 2 or FH − 3,
  // far below this picture: black.
  for (int x = 7; x <= 12; ++x) EXPECT_EQ(out.GetPixel(x, 0), platform::clBlack) << x;
}

TEST(Wave, ColumnZeroMovesOnlySideways) {
  const TBitmap src = Pattern(10, 80);
  const TBitmap out = Waved(src);
  const int columns[] = {0, 0, 1, 1, 1, 1, 2};
  for (int y = 0; y < 7; ++y) EXPECT_EQ(out.GetPixel(0, y), Marker(columns[y], y)) << y;
  for (int y = 0; y < 80; ++y) {
    const bool wraps = (y >= 21 && y <= 36) || (y >= 59 && y <= 73);
    if (wraps)
      EXPECT_EQ(out.GetPixel(0, y), platform::clBlack) << y;
    else
      EXPECT_TRUE(out.GetPixel(0, y) == Marker(0, y) || out.GetPixel(0, y) == Marker(1, y) ||
                  out.GetPixel(0, y) == Marker(2, y))
          << y;
  }
}

TEST(Wave, WrapsAtTheWindowNotAtThePicture) {
  {
    SCOPED_TRACE("picture taller than the window");
    const TBitmap src = Pattern(16, 30);
    const TBitmap out = Waved(src, 696, 20);
    // Row 0: columns 7 and 8 go to rows −1 and −2, that is FH − 2 and FH − 3.
    EXPECT_EQ(out.GetPixel(7, 0), Marker(7, 18));
    EXPECT_EQ(out.GetPixel(8, 0), Marker(8, 17));
    // Row 19, column 2: 19 + 2 = 21 ≥ FH takes row 21 mod 20 = 1 (column shift of row 19:
    // 2·sin(19/6) rounds to 0).
    EXPECT_EQ(out.GetPixel(2, 19), Marker(2, 1));
    EXPECT_EQ(FirstDifference(out, PlainWave(src, 2, 6, 2, 696, 20)), "");
  }
  {
    SCOPED_TRACE("picture wider than the window");
    const TBitmap src = Pattern(30, 12);
    const TBitmap out = Waved(src, 20, 482);
    // Row 3, column 25: 25 + 2·sin(0.5) rounds to 26 ≥ FW, so column 26 mod 20 = 6; the
    // row shift 2·sin(12.5) rounds to 0.
    EXPECT_EQ(out.GetPixel(25, 3), Marker(6, 3));
    EXPECT_EQ(FirstDifference(out, PlainWave(src, 2, 6, 2, 20, 482)), "");
  }
}

TEST(Wave, KeepsFormatSizeAndPlace) {
  std::mt19937 rng(6);
  const TBitmap colours = RandomPicture(rng, 23, 17);
  for (const TPixelFormat pf : platform::test_support::kEveryPixelFormat) {
    SCOPED_TRACE(std::string(platform::PixelFormatName(pf)));
    TBitmap src = colours;
    src.SetPixelFormat(pf);
    for (const int threads : {1, 4}) {  // rows of sub-byte formats share no bytes
      const ThreadLimit limit(threads);
      Workbench wb;
      wb.form_width = 19;  // some pixels wrap into the picture, others miss it
      wb.form_height = 15;
      testing::Open(wb, src);
      const ControlRect before = wb.image1;
      wb.WrapClick();
      const TBitmap& out = wb.picture.Bitmap();
      EXPECT_EQ(out.PixelFormat(), pf);
      EXPECT_EQ(out.Palette(), src.Palette());
      EXPECT_EQ(FirstDifference(out, PlainWave(src, 2, 6, 2, 19, 15)), "") << threads << " threads";
      EXPECT_EQ(wb.image1.left, before.left);
      EXPECT_EQ(wb.image1.top, before.top);
      EXPECT_EQ(wb.image1.width, 23);
      EXPECT_EQ(wb.image1.height, 17);
    }
  }
}

TEST(Wave, StatusBarShowsTheElapsedTime) {
  Workbench wb;
  testing::Open(wb, Pattern(40, 30));
  wb.status_text = "earlier";
  wb.WrapClick();
  const std::string elapsed = std::to_string(static_cast<std::int32_t>(wb.StopTick - wb.StartTick));
  EXPECT_EQ(wb.status_text, "   完成时间为:" + elapsed + "毫秒");
}

TEST(Wave, ZeroDivisorDoesNothingAtAll) {
  for (const auto& ab : {std::pair{0, 6}, std::pair{2, 0}, std::pair{0, 0}}) {
    Workbench wb;
    const TBitmap src = Pattern(9, 9, TPixelFormat::pf8bit);
    testing::Open(wb, src);
    wb.status_text = "earlier";
    wb.StartTick = 5;
    wb.WaveBitmap(ab.first, ab.second, 2);
    EXPECT_EQ(wb.status_text, "earlier");
    EXPECT_EQ(wb.StartTick, 5u);
    EXPECT_EQ(FirstDifference(wb.picture.Bitmap(), src), "");
  }
}

// Rows on threads and the per-row and per-column tables of the displacement against the
// plain reading: odd and even sides, windows smaller and larger than the picture, other
// parameters (negative ones and amplitudes that reach far).
TEST(Wave, MatchesThePlainReadingForAnySizeWindowAndThreadCount) {
  std::mt19937 rng(2026);
  const int sizes[][2] = {{1, 1}, {2, 1}, {1, 2}, {3, 3}, {7, 1}, {1, 7}, {13, 8}, {40, 41}, {130, 97}};
  const int windows[][2] = {{696, 482}, {1, 1}, {2, 3}, {9, 5}, {20, 60}, {64, 64}};
  const int params[][3] = {{2, 6, 2}, {1, 1, 5}, {-3, 4, -7}, {5, -2, 40}};
  for (const auto& size : sizes) {
    const TBitmap src = RandomPicture(rng, size[0], size[1]);
    for (const auto& win : windows) {
      for (const auto& p : params) {
        SCOPED_TRACE(testing::SizeOf(src) + " in " + std::to_string(win[0]) + "x" + std::to_string(win[1]) +
                     " A=" + std::to_string(p[0]) + " B=" + std::to_string(p[1]) + " M=" + std::to_string(p[2]));
        const TBitmap want = PlainWave(src, p[0], p[1], p[2], win[0], win[1]);
        for (const int threads : {1, 3, 8}) {
          const ThreadLimit limit(threads);
          Workbench wb;
          wb.form_width = win[0];
          wb.form_height = win[1];
          wb.picture.SetBitmap(src);
          wb.WaveBitmap(p[0], p[1], p[2]);
          ASSERT_EQ(FirstDifference(wb.picture.Bitmap(), want), "") << threads << " threads";
        }
      }
    }
  }
}

}  // namespace
}  // namespace workbench
