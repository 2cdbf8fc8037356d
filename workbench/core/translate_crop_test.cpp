/*
 * Runs the translation and crop click handlers on a fresh Workbench and compares the resulting
 * picture with colours worked out from each destination position: the source marker shifted back
 * inside the visible area, white elsewhere. Open normally comes first, because both handlers take
 * their frame from the control's size, which follows the opened picture. The empty-picture tests
 * click without it, or empty the picture afterwards, to separate the control's size from the
 * picture's.
 */
#include <gtest/gtest.h>

#include "platform/bitmap.h"
#include "workbench/core/test_pictures.h"
#include "workbench/core/workbench.h"

namespace workbench {
namespace {

using platform::clWhite;
using platform::TBitmap;
using platform::TPixelFormat;
using testing::Marker;
using testing::Mismatches;
using testing::Pattern;
using testing::SizeOf;

TEST(Translate, MovesBy30And40OnWhite) {
  Workbench wb;
  // The source is pfDevice, so the 24-bit check below shows that the command sets the format
  // itself.
  testing::Open(wb, Pattern(100, 70, TPixelFormat::pfDevice));
  wb.N14Click();
  const TBitmap& out = wb.picture.Bitmap();
  ASSERT_EQ(SizeOf(out), "100x70");
  EXPECT_EQ(out.PixelFormat(), TPixelFormat::pf24bit);
  EXPECT_EQ(Mismatches(out, [](int x, int y) { return x < 30 || y < 40 ? clWhite : Marker(x - 30, y - 40); }), 0);
}

TEST(Translate, TwiceMovesBy60And80) {
  Workbench wb;
  testing::Open(wb, Pattern(90, 100));
  wb.N14Click();
  wb.N14Click();
  EXPECT_EQ(
      Mismatches(wb.picture.Bitmap(), [](int x, int y) { return x < 60 || y < 80 ? clWhite : Marker(x - 60, y - 80); }),
      0);
}

TEST(Translate, SmallPicturesBecomeAllWhite) {
  // 30 − 30 leaves no column and 40 − 40 no row; 29 × 41 has row 40 past the shift but no column,
  // so that row must be white too.
  for (const auto& s : {std::pair{30, 100}, std::pair{100, 40}, std::pair{1, 1}, std::pair{29, 41}}) {
    SCOPED_TRACE(std::to_string(s.first) + "x" + std::to_string(s.second));
    Workbench wb;
    testing::Open(wb, Pattern(s.first, s.second));
    wb.N14Click();
    EXPECT_EQ(SizeOf(wb.picture.Bitmap()), std::to_string(s.first) + "x" + std::to_string(s.second));
    EXPECT_EQ(Mismatches(wb.picture.Bitmap(), [](int, int) { return clWhite; }), 0);
  }
}

TEST(Translate, EmptyPictureGivesWhiteOfTheControlsSize) {
  Workbench wb;
  wb.N14Click();  // before any picture the control is 0 × 0
  EXPECT_TRUE(wb.picture.Empty());
  testing::Open(wb, Pattern(1, 20));
  wb.ZoomInClick();  // empty; the control stays 1 × 20
  wb.N14Click();
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(testing::Plain(1, 20, clWhite)));
}

TEST(Crop, ShowsTheTopLeftPartInTheFixedWindow) {
  struct Case {
    int w, h;
  };
  // In turn: the frame cuts the window, the window ends inside the frame, both end together, and
  // only pixel (40, 40) shows, as Marker(0, 0).
  for (const Case& c : {Case{100, 100}, Case{300, 200}, Case{250, 150}, Case{41, 41}}) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Workbench wb;
    testing::Open(wb, Pattern(c.w, c.h));
    wb.cutClick();
    const TBitmap& out = wb.picture.Bitmap();
    ASSERT_EQ(out.Width(), c.w);
    ASSERT_EQ(out.Height(), c.h);
    EXPECT_EQ(out.PixelFormat(), TPixelFormat::pfDevice);
    EXPECT_EQ(Mismatches(out,
                         [](int x, int y) {
                           const bool inside = x >= 40 && x < 250 && y >= 40 && y < 150;
                           return inside ? Marker(x - 40, y - 40) : clWhite;
                         }),
              0);
  }
}

TEST(Crop, NarrowOrLowPicturesBecomeAllWhite) {
  for (const auto& s : {std::pair{40, 100}, std::pair{100, 40}, std::pair{3, 3}}) {
    SCOPED_TRACE(std::to_string(s.first) + "x" + std::to_string(s.second));
    Workbench wb;
    testing::Open(wb, Pattern(s.first, s.second));
    wb.cutClick();
    EXPECT_TRUE(wb.picture.Bitmap().SameColours(testing::Plain(s.first, s.second, clWhite)));
  }
}

TEST(Crop, EmptyPictureGivesWhiteOfTheControlsSize) {
  Workbench wb;
  wb.cutClick();
  EXPECT_TRUE(wb.picture.Empty());
  testing::Open(wb, Pattern(1, 300));
  wb.ZoomInClick();  // empty; the control stays 1 × 300
  wb.cutClick();
  EXPECT_TRUE(wb.picture.Bitmap().SameColours(testing::Plain(1, 300, clWhite)));
  EXPECT_EQ(wb.image1.height, 300);
}

}  // namespace
}  // namespace workbench
