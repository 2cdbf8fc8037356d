#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "workbench/core/test_pictures.h"
#include "workbench/core/workbench.h"

namespace workbench {
namespace {

using platform::TBitmap;
using platform::TPixelFormat;
using testing::Pattern;
using testing::Plain;
using testing::SizeOf;

// The picture as a fresh stretch of `from` to w × h.
TBitmap Stretched(const TBitmap& from, int w, int h) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  platform::StretchBltHalftone(b, {0, 0, w, h}, from, {0, 0, from.Width(), from.Height()});
  return b;
}

TEST(Zoom, ShrinkThenEnlargeDoesNotComeBackToTheStart) {
  Workbench wb;
  int buffered = 0;
  wb.hooks.double_buffered = [&buffered] { ++buffered; };
  testing::Open(wb, Pattern(100, 50, TPixelFormat::pfDevice));
  wb.ZoomInClick();
  EXPECT_EQ(SizeOf(wb.picture.Bitmap()), "90x45");
  EXPECT_EQ(wb.picture.Bitmap().PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_TRUE(wb.DoubleBuffered);
  wb.ZoomOutClick();
  EXPECT_EQ(SizeOf(wb.picture.Bitmap()), "99x49");
  EXPECT_EQ(wb.image1.width, 99);
  EXPECT_EQ(wb.image1.height, 49);
  EXPECT_EQ(buffered, 2);
  // Each result is one stretch of the picture as opened.
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(Stretched(wb.LoadedBitmap, 99, 49)));
}

TEST(Zoom, NewSizeIsTheTruncatedExtendedProduct) {
  // 0.9 and 1.1 as extended values times the control's size, truncated: (9·n) div 10 and
  // (11·n) div 10. Every side up to 120 covers each last digit, where rounding instead of
  // truncating or a single-precision factor (0.9f·10 < 9) would differ; the widths near
  // 65536 and 70000 check that the product does not lose the last whole number.
  std::vector<std::pair<int, int>> sizes;
  for (int n = 2; n <= 120; ++n) sizes.emplace_back(n, n % 13 + 10);
  for (int n : {65535, 65536, 69999, 70000}) sizes.emplace_back(n, 10);
  for (const auto& [w, h] : sizes) {
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    const TBitmap picture = Plain(w, h, platform::RGB(1, 2, 3));
    Workbench shrink, enlarge;
    testing::Open(shrink, picture);
    testing::Open(enlarge, picture);
    shrink.ZoomInClick();
    enlarge.ZoomOutClick();
    ASSERT_EQ(SizeOf(shrink.picture.Bitmap()), std::to_string(9 * w / 10) + "x" + std::to_string(9 * h / 10));
    ASSERT_EQ(SizeOf(enlarge.picture.Bitmap()), std::to_string(11 * w / 10) + "x" + std::to_string(11 * h / 10));
  }
}

TEST(Zoom, NineByNineDoesNotGrow) {
  Workbench wb;
  testing::Open(wb, Pattern(9, 9));
  wb.ZoomOutClick();
  EXPECT_EQ(SizeOf(wb.picture.Bitmap()), "9x9");
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(Pattern(9, 9)));  // same size: a plain copy
}

TEST(Zoom, OnePixelWideBecomesEmptyAndEnlargingBringsItBack) {
  Workbench wb;
  testing::Open(wb, Plain(1, 30, platform::RGB(10, 200, 30)));
  const int left = wb.image1.left;
  wb.ZoomInClick();
  EXPECT_TRUE(wb.picture.Empty());
  EXPECT_EQ(wb.PictureWidth(), 0);
  EXPECT_EQ(wb.image1.width, 1);  // the control keeps its last size
  EXPECT_EQ(wb.image1.height, 30);
  wb.ZoomInClick();
  EXPECT_TRUE(wb.picture.Empty());  // shrinking stays empty
  wb.ZoomOutClick();
  EXPECT_EQ(SizeOf(wb.picture.Bitmap()), "1x33");
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(Plain(1, 33, platform::RGB(10, 200, 30))));
  EXPECT_EQ(wb.image1.left, left);
}

TEST(Zoom, AfterAQuarterTurnShowsThePictureAsOpenedUnturned) {
  // Left half red, right half blue, 200 × 100.
  TBitmap src = Plain(200, 100, platform::RGB(255, 0, 0));
  src.FillRect({100, 0, 200, 100}, platform::RGB(0, 0, 255));
  Workbench wb;
  testing::Open(wb, src);
  wb.method2Click();
  wb.ZoomInClick();
  const TBitmap& out = wb.picture.Bitmap();
  ASSERT_EQ(SizeOf(out), "90x180");
  // 200 → 90 columns: column 44 covers source columns up to 99.99, column 45 starts at 100.
  for (int y : {0, 90, 179}) {
    EXPECT_EQ(out.GetPixel(0, y), platform::RGB(255, 0, 0));
    EXPECT_EQ(out.GetPixel(44, y), platform::RGB(255, 0, 0));
    EXPECT_EQ(out.GetPixel(45, y), platform::RGB(0, 0, 255));
    EXPECT_EQ(out.GetPixel(89, y), platform::RGB(0, 0, 255));
  }
}

TEST(Zoom, RepeatedZoomsResampleThePictureAsOpenedOnly) {
  Workbench wb;
  testing::Open(wb, Pattern(120, 80));
  wb.N10Click();  // a transformation, undone by the zoom
  wb.ZoomInClick();
  wb.ZoomInClick();
  wb.ZoomInClick();
  ASSERT_EQ(SizeOf(wb.picture.Bitmap()), "87x57");  // 120→108→97→87, 80→72→64→57
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(Stretched(Pattern(120, 80), 87, 57)));
  wb.N3Click();
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(Pattern(120, 80)));
  EXPECT_EQ(wb.image1.width, 120);
}

TEST(Zoom, BeforeAnyPictureGivesAnEmptyPicture) {
  Workbench wb;
  wb.ZoomOutClick();
  EXPECT_TRUE(wb.picture.Empty());
  EXPECT_EQ(wb.image1.width, 0);
  EXPECT_EQ(wb.image1.height, 0);
}

TEST(Zoom, EmptyLoadedBitmapWithASizedControlGivesWhite) {
  Workbench wb;
  testing::Open(wb, Pattern(20, 10));
  wb.picture.SetBitmap(TBitmap());  // an empty picture, the control keeps 20 × 10
  wb.N19Click(OpenAnswer{});        // cancelled: LoadedBitmap becomes empty
  ASSERT_TRUE(wb.LoadedBitmap.Empty());
  wb.ZoomOutClick();
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(Plain(22, 11, platform::clWhite)));
}

}  // namespace
}  // namespace workbench
