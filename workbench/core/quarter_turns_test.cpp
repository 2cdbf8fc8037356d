/*
 * Checks the three quarter-turn handlers against one table that records which way each turns, so
 * the same test bodies serve both directions. The tests cover pixel positions, output format, the
 * control's placement, the caption and the empty picture. A second group runs the turns that share
 * out rows, the mirrors and another command under two thread limits and compares the results.
 * Expected pixels come from the source coordinates, not from another handler's output, except
 * where chains or thread counts are compared.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/bitmap.h"
#include "platform/parallel.h"
#include "workbench/core/test_pictures.h"
#include "workbench/core/workbench.h"

namespace workbench {
namespace {

using platform::TBitmap;
using platform::TPixelFormat;
using testing::Marker;
using testing::Pattern;

struct Method {
  const char* name;
  void (Workbench::*handler)();
  // Selects the expected mapping. Method two turns the other way from one and three, so a wrong
  // flag here fails the position tests for that method.
  bool clockwise;
};
constexpr Method kMethods[] = {
    {"method1", &Workbench::method1Click, true},
    {"method2", &Workbench::method2Click, false},
    {"method3", &Workbench::method3Click, true},
};

// Pixels numbered 1..6: top row 1 2 3, bottom row 4 5 6.
TBitmap Numbered() {
  // Colours are the plain numbers 1 to 6, so a result can be compared as readable text. For i = 3
  // the pixel is (0, 1) with value 4, the start of the bottom row.
  TBitmap b(3, 2, TPixelFormat::pf24bit);
  for (int i = 0; i < 6; ++i) b.SetPixel(i % 3, i / 3, platform::TColor(i + 1));
  return b;
}

// Writes the pixels as text, with commas within a row and semicolons between rows; the unturned
// example gives "1,2,3; 4,5,6".
std::string Rows(const TBitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    if (y) s += "; ";
    for (int x = 0; x < b.Width(); ++x) s += (x ? "," : "") + std::to_string(b.GetPixel(x, y));
  }
  return s;
}

TEST(QuarterTurns, ThreeByTwoExample) {
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    Workbench wb;
    testing::Open(wb, Numbered());
    (wb.*m.handler)();
    const TBitmap& out = wb.picture.Bitmap();
    EXPECT_EQ(out.PixelFormat(), TPixelFormat::pf24bit);
    // Clockwise, the left column read from the bottom up (4, 1) becomes the top row;
    // counter-clockwise, the right column read downwards (3, 6) does.
    EXPECT_EQ(Rows(out), m.clockwise ? "4,1; 5,2; 6,3" : "3,6; 2,5; 1,4");
    EXPECT_EQ(wb.image1.width, 2);
    EXPECT_EQ(wb.image1.height, 3);
  }
}

// Every destination pixel from its one source pixel, on sizes whose rows are padded
// (5 × 3 × 3 bytes is no multiple of 4) and on strips one pixel wide or high. The padding
// bytes of the source are poisoned so that any leak shows.
TEST(QuarterTurns, EveryPixelLandsInItsPlace) {
  // 130 × 67 exceeds the 64-pixel tiles of methods two and three in both directions and leaves
  // partial tiles of 2 and 3 pixels, so tile borders and remainders are exercised too.
  const int sizes[][2] = {{5, 3}, {1, 1}, {1, 7}, {7, 1}, {2, 5}, {130, 67}};
  for (const Method& m : kMethods) {
    for (const auto& s : sizes) {
      const int w = s[0], h = s[1];
      SCOPED_TRACE(std::string(m.name) + " " + std::to_string(w) + "x" + std::to_string(h));
      TBitmap src = Pattern(w, h);
      for (int y = 0; y < h; ++y)
        for (std::size_t k = std::size_t(w) * 3; k < src.RowBytes(); ++k) src.ScanLine(y)[k] = 0x5A;
      Workbench wb;
      testing::Open(wb, src);
      (wb.*m.handler)();
      const TBitmap& out = wb.picture.Bitmap();
      // The sides must have changed places before pixels are read, since the coordinates computed
      // below are only in range for an H × W result.
      ASSERT_EQ(out.Width(), h);
      ASSERT_EQ(out.Height(), w);
      // Mismatches are counted, so a bad turn reports one failure with its extent instead of one
      // for each pixel.
      int wrong = 0;
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          // For a 5 × 3 source, pixel (4, 0) goes to (2, 4) clockwise and to (0, 0)
          // counter-clockwise.
          const int dx = m.clockwise ? h - 1 - y : y, dy = m.clockwise ? x : w - 1 - x;
          wrong += out.GetPixel(dx, dy) != Marker(x, y);
        }
      EXPECT_EQ(wrong, 0);
    }
  }
}

TEST(QuarterTurns, InversePairsGiveThePictureBack) {
  const TBitmap src = Pattern(5, 3);
  // The steps of a chain add up to a full turn or cancel out, so the size also returns, as in 5 ×
  // 3, 3 × 5, 5 × 3. A one-pixel shift in a turn could otherwise pass unnoticed in a check of size
  // alone.
  struct Chain {
    const char* name;
    std::vector<void (Workbench::*)()> steps;
  };
  const Chain chains[] = {
      {"four by method one",
       {&Workbench::method1Click, &Workbench::method1Click, &Workbench::method1Click, &Workbench::method1Click}},
      {"four by method three",
       {&Workbench::method3Click, &Workbench::method3Click, &Workbench::method3Click, &Workbench::method3Click}},
      {"two then one", {&Workbench::method2Click, &Workbench::method1Click}},
      {"two then three", {&Workbench::method2Click, &Workbench::method3Click}},
  };
  for (const Chain& c : chains) {
    SCOPED_TRACE(c.name);
    Workbench wb;
    testing::Open(wb, src);
    for (auto step : c.steps) (wb.*step)();
    EXPECT_TRUE(wb.picture.Bitmap().SameColours(src));
  }
}

TEST(QuarterTurns, AnyFormatComesOut24BitWithItsColours) {
  // An 8-bit picture as opened, and the display format.
  TBitmap paletted(4, 3, TPixelFormat::pf8bit);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) paletted.SetPixel(x, y, platform::RGB(51 * x, 51 * y, 255));
  // The two sources take the conversion path: neither is 24-bit, so the handlers must convert
  // before or while reading.
  const TBitmap sources[] = {paletted, Pattern(4, 3, TPixelFormat::pfDevice)};
  for (const TBitmap& src : sources) {
    for (const Method& m : kMethods) {
      SCOPED_TRACE(std::string(m.name) + " from " + std::string(platform::PixelFormatName(src.PixelFormat())));
      Workbench wb;
      testing::Open(wb, src);
      (wb.*m.handler)();
      const TBitmap& out = wb.picture.Bitmap();
      EXPECT_EQ(out.PixelFormat(), TPixelFormat::pf24bit);
      // With the 4 × 3 source turned to 3 × 4, source (0, 0) belongs in the top right corner (2,
      // 0) clockwise and in the bottom left corner (0, 3) counter-clockwise.
      ASSERT_EQ(testing::SizeOf(out), "3x4");
      // One known pixel in its place: source (0, 0).
      EXPECT_EQ(m.clockwise ? out.GetPixel(2, 0) : out.GetPixel(0, 3), src.GetPixel(0, 0));
    }
  }
}

TEST(QuarterTurns, ControlKeepsItsCornerAndTakesTheNewSize) {
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    Workbench wb;
    testing::Open(wb, Pattern(100, 40));
    const int left = wb.image1.left, top = wb.image1.top;
    (wb.*m.handler)();
    EXPECT_EQ(wb.image1.left, left);
    EXPECT_EQ(wb.image1.top, top);
    EXPECT_EQ(wb.image1.width, 40);
    EXPECT_EQ(wb.image1.height, 100);
    EXPECT_EQ(wb.LoadedBitmap.Width(), 100);  // never touched
  }
}

TEST(QuarterTurns, MethodOneWritesItsTimeIntoTheCaption) {
  Workbench wb;
  testing::Open(wb, Pattern(64, 64));
  wb.method1Click();
  const std::string prefix = "执行时间为：", suffix = "毫秒";
  // Stops the test on a short caption; the unsigned subtractions below would otherwise wrap round.
  // Lengths are in bytes, taken from the same strings, so the multi-byte characters do not upset
  // the offsets.
  ASSERT_GT(wb.caption.size(), prefix.size() + suffix.size());
  EXPECT_EQ(wb.caption.substr(0, prefix.size()), prefix);
  EXPECT_EQ(wb.caption.substr(wb.caption.size() - suffix.size()), suffix);
  const std::string digits = wb.caption.substr(prefix.size(), wb.caption.size() - prefix.size() - suffix.size());
  // Compared with the handler's own two ticks, converted to 32 bits as the handler does, so the
  // test does not depend on how long the turn takes.
  EXPECT_EQ(digits, std::to_string(std::int32_t(wb.StopTick - wb.StartTick)));
  EXPECT_TRUE(wb.status_text.empty());
}

TEST(QuarterTurns, EmptyPictureStaysEmptyWithoutAMessage) {
  for (const Method& m : kMethods) {
    SCOPED_TRACE(m.name);
    Workbench wb;
    int messages = 0;
    wb.hooks.show_message = [&messages](const std::string&) { ++messages; };
    (wb.*m.handler)();
    EXPECT_TRUE(wb.picture.Empty());
    EXPECT_EQ(messages, 0);
    // Method one sets the caption after its loops even when they run zero times, so only the
    // prefix is checked. Methods two and three do not assign it, and the initial text must remain.
    if (m.handler == &Workbench::method1Click) {
      EXPECT_EQ(wb.caption.rfind("执行时间为：", 0), 0u);
    } else {
      EXPECT_EQ(wb.caption, "Form1");
    }
  }
}

}  // namespace
}  // namespace workbench

namespace workbench {
namespace {

// Pictures of a megapixel and more share their rows among threads; the pixels must not
// depend on how many.
TEST(RowSharing, ResultsDoNotDependOnTheNumberOfThreads) {
  // About 1.3 million pixels (1301 × 997). Both sides are odd, so the rows do not divide evenly
  // among six threads or into 64-pixel tiles.
  const platform::TBitmap src = testing::Pattern(1301, 997);
  // Method one is absent because its pixel loop runs on the calling thread alone.
  const std::pair<const char*, void (Workbench::*)()> commands[] = {
      {"method2", &Workbench::method2Click}, {"method3", &Workbench::method3Click}, {"mirror-h", &Workbench::N8Click},
      {"mirror-v", &Workbench::N9Click},     {"mirror-sym", &Workbench::N10Click},  {"translate", &Workbench::N14Click},
  };
  for (const auto& [name, handler] : commands) {
    SCOPED_TRACE(name);
    platform::TBitmap results[2];
    for (int i = 0; i < 2; ++i) {
      // A named object, so that it lives to the end of the loop body and covers the click; the
      // first pass uses 1, the second 6.
      const testing::ThreadLimit limit(i == 0 ? 1 : 6);
      Workbench wb;
      testing::Open(wb, src);
      (wb.*handler)();
      // Copied out because the Workbench ends with this pass, while the comparison needs both
      // results.
      results[i] = wb.picture.Bitmap();
    }
    EXPECT_TRUE(results[0].SameColours(results[1]));
    // Rules out a command that did nothing, whose two results would also agree. One result is
    // enough, as the line above has compared them.
    EXPECT_FALSE(results[0].SameColours(src));
  }
  // And the shared-out turn is the turn: method two's pixel (y, W − 1 − x) is source (x, y).
  Workbench wb;
  testing::Open(wb, src);
  wb.method2Click();
  int wrong = 0;
  // Every seventh row is sampled, 143 rows of 1301 pixels, which keeps the check short while still
  // reading the full width.
  for (int y = 0; y < 997; y += 7)
    for (int x = 0; x < 1301; ++x) wrong += wb.picture.Bitmap().GetPixel(y, 1300 - x) != testing::Marker(x, y);
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace workbench
