/*
 * Checks the three mirror commands through a Workbench. A test opens a known picture, clicks a
 * handler and compares the resulting size, pixels or control position with a formula or table.
 * Loops build a new Workbench for each case, so no picture or position carries over from one case
 * to the next.
 */
#include <gtest/gtest.h>

#include "platform/bitmap.h"
#include "workbench/core/test_pictures.h"
#include "workbench/core/workbench.h"

namespace workbench {
namespace {

using platform::TBitmap;
using platform::TPixelFormat;
using testing::Marker;
using testing::Mismatches;
using testing::Pattern;
using testing::SizeOf;

TEST(Mirror, HorizontalPutsTheMirrorImageOnTheRightInTheDisplayFormat) {
  // Width 1 is the smallest case: the result is two equal columns, since x = 1 reads source column
  // 2 · 1 − 1 − 1 = 0.
  for (int w : {1, 2, 5, 33}) {
    SCOPED_TRACE(w);
    Workbench wb;
    testing::Open(wb, Pattern(w, 3));
    // Taken after opening and before the click, because the mirror may widen the control but must
    // not move its corner.
    const int left = wb.image1.left, top = wb.image1.top;
    wb.N8Click();
    const TBitmap& out = wb.picture.Bitmap();
    ASSERT_EQ(SizeOf(out), std::to_string(2 * w) + "x3");
    EXPECT_EQ(out.PixelFormat(), TPixelFormat::pfDevice);
    // For w = 5, result columns 5 to 9 read source columns 4 to 0, so the two middle columns are
    // equal.
    EXPECT_EQ(Mismatches(out, [w](int x, int y) { return x < w ? Marker(x, y) : Marker(2 * w - 1 - x, y); }), 0);
    EXPECT_EQ(wb.image1.width, 2 * w);
    EXPECT_EQ(wb.image1.left, left);
    EXPECT_EQ(wb.image1.top, top);
  }
}

TEST(Mirror, HorizontalTwiceGivesFourCopies) {
  Workbench wb;
  testing::Open(wb, Pattern(4, 2, TPixelFormat::pf32bit));
  wb.N8Click();
  wb.N8Click();
  const TBitmap& out = wb.picture.Bitmap();
  ASSERT_EQ(SizeOf(out), "16x2");
  EXPECT_EQ(Mismatches(out,
                       [](int x, int y) {
                         // The second click mirrors a row that already reads 0 1 2 3 3 2 1 0,
                         // which is its own mirror image. The copies therefore alternate: even
                         // ones run forward, odd ones backward. For x = 6, copy = 1 and i = 2, so
                         // source column 1 is expected.
                         const int copy = x / 4, i = x % 4;
                         return Marker(copy % 2 == 0 ? i : 3 - i, y);
                       }),
            0);
}

TEST(Mirror, VerticalPutsTheFlippedRowsBelowAndIs24Bit) {
  TBitmap paletted(3, 3, TPixelFormat::pf8bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) paletted.SetPixel(x, y, platform::RGB(51 * y, 51 * x, 0));
  Workbench wb;
  testing::Open(wb, paletted);
  wb.N9Click();
  const TBitmap& out = wb.picture.Bitmap();
  ASSERT_EQ(SizeOf(out), "3x6");
  EXPECT_EQ(out.PixelFormat(), TPixelFormat::pf24bit);
  // Source row expected in each result row; the last source row appears twice, at the seam.
  // Colours are compared with what the 8-bit source itself returns, not with the RGB values passed
  // in.
  const int rows[] = {0, 1, 2, 2, 1, 0};
  EXPECT_EQ(Mismatches(out, [&](int x, int y) { return paletted.GetPixel(x, rows[y]); }), 0);
}

TEST(Mirror, VerticalCentresWhenItFitsAndPlaces20FromTheEdgeOtherwise) {
  struct Case {
    int w, h;  // picture before the mirror; the result is w × 2h
    int left, top;
  };
  // Each axis is decided on its own, with the window's centre at (348, 241). For 100 × 50 the
  // result is 100 × 100, so half of each side is subtracted: 298 and 191.
  const Case cases[] = {
      {100, 50, 348 - 50, 241 - 50},  // fits
      {101, 51, 348 - 50, 241 - 51},  // odd sizes halve toward zero
      {100, 241, 298, 20},            // 2H = 482 = window height: does not fit
      {100, 240, 298, 241 - 240},     // 2H = 480 fits
      {696, 10, 20, 241 - 10},        // W = window width
      {800, 300, 20, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    Workbench wb;
    testing::Open(wb, Pattern(c.w, c.h));
    wb.N9Click();
    EXPECT_EQ(wb.image1.left, c.left);
    EXPECT_EQ(wb.image1.top, c.top);
  }
}

TEST(Mirror, SymmetricIsAHalfTurnAndUndoesItself) {
  for (const auto& s : {std::pair{5, 3}, std::pair{4, 4}, std::pair{1, 1}, std::pair{7, 2}, std::pair{1, 6}}) {
    const int w = s.first, h = s.second;
    SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
    Workbench wb;
    testing::Open(wb, Pattern(w, h, TPixelFormat::pfDevice));
    wb.N10Click();
    const TBitmap& out = wb.picture.Bitmap();
    EXPECT_EQ(out.PixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(out.Width(), w);
    // A half turn reverses both axes: for 5 × 3, result pixel (0, 0) is source (4, 2), and the
    // middle pixel (2, 1) stays where it is.
    EXPECT_EQ(Mismatches(out, [&](int x, int y) { return Marker(w - 1 - x, h - 1 - y); }), 0);
    wb.N10Click();
    EXPECT_TRUE(wb.picture.Bitmap().SameColours(Pattern(w, h)));
  }
}

TEST(Mirror, NoPictureLeavesAnEmptyPicture) {
  for (auto handler : {&Workbench::N8Click, &Workbench::N9Click, &Workbench::N10Click}) {
    Workbench wb;
    (wb.*handler)();
    EXPECT_TRUE(wb.picture.Empty());
    EXPECT_EQ(wb.image1.width, 0);
    // The vertical mirror places the control even without a picture: half of a zero size subtracts
    // nothing, so the corner lies on the window's centre.
    if (handler == &Workbench::N9Click) {
      EXPECT_EQ(wb.image1.left, 348);
      EXPECT_EQ(wb.image1.top, 241);
    } else {
      EXPECT_EQ(wb.image1.left, 256);
      EXPECT_EQ(wb.image1.top, 72);
    }
  }
}

}  // namespace
}  // namespace workbench
