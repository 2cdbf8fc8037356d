#include <gtest/gtest.h>

#include "platform/bitmap.h"
#include "platform/parallel.h"
#include "workbench/core/test_pictures.h"
#include "workbench/core/workbench.h"

namespace workbench {
namespace {

using platform::clBlack;
using platform::TBitmap;
using platform::TPixelFormat;
using testing::Plain;
using testing::SizeOf;

constexpr platform::TColor kRed = platform::RGB(255, 0, 0);

// The columns of row y that are not black: [first, last], or {-1, -1}.
std::pair<int, int> Lit(const TBitmap& b, int y) {
  int first = -1, last = -1;
  for (int x = 0; x < b.Width(); ++x)
    if (b.GetPixel(x, y) != clBlack) {
      if (first < 0) first = x;
      last = x;
    }
  return {first, last};
}

TBitmap Tilted(const TBitmap& src) {
  Workbench wb;
  testing::Open(wb, src);
  wb.TiltClick();
  return wb.picture.Bitmap();
}

TEST(Tilt, EmptyPictureOnlyAsksForOne) {
  Workbench wb;
  std::string shown;
  wb.hooks.show_message = [&shown](const std::string& t) { shown += t; };
  wb.TiltClick();
  EXPECT_EQ(shown, "请加载图片");
  EXPECT_TRUE(wb.picture.Empty());
  EXPECT_EQ(wb.image1.width, 0);
}

// Row spans of a plain red picture: every lit pixel is the row's colour, every other is
// black, and the span is where the row width and left edge put it.
TEST(Tilt, RowSpansOfTheWorkedExamples) {
  struct Case {
    int height, row, first, last;
  };
  const Case cases[] = {
      {1, 0, 150, 449},   {257, 0, 150, 449}, {257, 256, 1, 598},  // 598 wide from column 1
      {14, 0, 150, 449},  {14, 7, 75, 523},  // 449 wide, not 450: the double step lies just below 300 / 14
      {300, 299, 0, 598},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("height " + std::to_string(c.height) + " row " + std::to_string(c.row));
    const TBitmap out = Tilted(Plain(40, c.height, kRed));
    ASSERT_EQ(SizeOf(out), "600x" + std::to_string(c.height));
    EXPECT_EQ(Lit(out, c.row), std::make_pair(c.first, c.last));
    for (int x = c.first; x <= c.last; ++x) ASSERT_EQ(out.GetPixel(x, c.row), kRed) << x;
  }
}

TEST(Tilt, WidthsGrowRowByRowAndStayInside) {
  const TBitmap out = Tilted(Plain(20, 100, kRed));
  int previous = 0;
  for (int y = 0; y < 100; ++y) {
    const auto [first, last] = Lit(out, y);
    const int width = last - first + 1;
    EXPECT_EQ(width, 300 + 3 * y) << y;  // 300 / 100 = 3 exactly
    EXPECT_EQ(first, (600 - width) / 2) << y;
    EXPECT_GE(width, previous);
    previous = width;
  }
}

TEST(Tilt, ScalesEachRowOnlyHorizontally) {
  // Row y left half one colour, right half another; 1000 wide (shrunk) and 10 wide (stretched).
  for (int w : {1000, 10}) {
    SCOPED_TRACE(w);
    TBitmap src(w, 3, TPixelFormat::pf24bit);
    for (int y = 0; y < 3; ++y) {
      src.FillRect({0, y, w / 2, y + 1}, platform::RGB(10 * y + 1, 0, 0));
      src.FillRect({w / 2, y, w, y + 1}, platform::RGB(0, 10 * y + 1, 0));
    }
    const TBitmap out = Tilted(src);
    ASSERT_EQ(SizeOf(out), "600x3");
    // Row 0 is 300 wide at 150: its halves land on 150..299 and 300..449 exactly.
    EXPECT_EQ(out.GetPixel(150, 0), platform::RGB(1, 0, 0));
    EXPECT_EQ(out.GetPixel(299, 0), platform::RGB(1, 0, 0));
    EXPECT_EQ(out.GetPixel(300, 0), platform::RGB(0, 1, 0));
    EXPECT_EQ(out.GetPixel(449, 0), platform::RGB(0, 1, 0));
    EXPECT_EQ(out.GetPixel(149, 0), clBlack);
    EXPECT_EQ(out.GetPixel(450, 0), clBlack);
    // Row 2 (500 wide at 50) keeps its own colours.
    EXPECT_EQ(out.GetPixel(50, 2), platform::RGB(21, 0, 0));
    EXPECT_EQ(out.GetPixel(549, 2), platform::RGB(0, 21, 0));
    EXPECT_EQ(out.GetPixel(49, 2), clBlack);
  }
}

TEST(Tilt, KeepsThePicturesPixelFormat) {
  for (TPixelFormat pf : {TPixelFormat::pf24bit, TPixelFormat::pfDevice, TPixelFormat::pf8bit, TPixelFormat::pf16bit}) {
    SCOPED_TRACE(std::string(platform::PixelFormatName(pf)));
    const TBitmap out = Tilted(Plain(50, 4, platform::clWhite, pf));
    EXPECT_EQ(out.PixelFormat(), pf);
    EXPECT_EQ(out.GetPixel(0, 0), clBlack);
    EXPECT_EQ(out.GetPixel(200, 0), platform::clWhite);
  }
}

TEST(Tilt, RowsComeOutTheSameWhateverTheNumberOfThreads) {
  const TBitmap src = testing::Pattern(1500, 700);  // large enough to be shared out
  const TBitmap one = [&] {
    const testing::ThreadLimit limit(1);
    return Tilted(src);
  }();
  const TBitmap seven = [&] {
    const testing::ThreadLimit limit(7);
    return Tilted(src);
  }();
  EXPECT_TRUE(one.SameColours(seven));
  EXPECT_EQ(Lit(one, 699), std::make_pair(0, 598));
}

TEST(Tilt, ControlKeepsItsCornerAndTakesTheNewSize) {
  Workbench wb;
  testing::Open(wb, Plain(40, 30, kRed));
  const int left = wb.image1.left, top = wb.image1.top;
  wb.TiltClick();
  EXPECT_EQ(wb.image1.width, 600);
  EXPECT_EQ(wb.image1.height, 30);
  EXPECT_EQ(wb.image1.left, left);
  EXPECT_EQ(wb.image1.top, top);
}

}  // namespace
}  // namespace workbench
