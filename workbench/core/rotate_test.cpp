#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/helpers.h"
#include "platform/parallel.h"
#include "workbench/core/rotate_offsets.h"
#include "workbench/core/test_pictures.h"
#include "workbench/core/workbench.h"

namespace workbench {
namespace {

using platform::TBitmap;
using platform::TColor;
using platform::TPixelFormat;
using testing::FirstDifference;
using testing::Marker;
using testing::Pattern;
using testing::RandomPicture;
using testing::ThreadLimit;

// The rotation written out plainly, one step after the other, as the command is described:
// no tables, no threads, sinl and cosl called separately.
TBitmap ReferenceRotate(const TBitmap& source, long double angle) {
  const long double pi = 3.14159265358979323851L;
  TBitmap target;
  const int w = source.Width(), h = source.Height();
  const int s = w > h ? w : h;
  target.SetWidth(s);
  target.SetHeight(s);
  const long double phi = (angle / 180) * pi;
  const int sx = w / 2, sy = h / 2, m = s / 2, n = m;
  for (int i = 0; i <= n - 1; ++i) {
    for (int a = 0; a <= n - 1; ++a) {
      long double theta;
      if (i == 0)
        theta = pi / 2;
      else
        theta = atan2l(a, i);
      const long double r = static_cast<long double>(platform::Round(sqrtl(static_cast<long double>(i * i + a * a))));
      const int dx = int(platform::Round(cosl(phi + theta) * r));
      const int dy = int(platform::Round(sinl(phi + theta) * r));
      const TColor c1 = source.GetPixel(sx + dx, sy + dy);
      const TColor c2 = source.GetPixel(sx - dx, sy - dy);
      const TColor c3 = source.GetPixel(sx + dy, sy - dx);
      const TColor c4 = source.GetPixel(sx - dy, sy + dx);
      target.SetPixel(m + i, m + a, c1);
      target.SetPixel(m - i, m - a, c2);
      target.SetPixel(m + a, m - i, c3);
      target.SetPixel(m - a, m + i, c4);
    }
  }
  return target;
}

// Pixels numbered 1 .. w·h row by row from the top left.
TBitmap Numbered(int w, int h) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, TColor(y * w + x + 1));
  return b;
}

std::string Rows(const TBitmap& b) {
  std::string s;
  for (int y = 0; y < b.Height(); ++y) {
    if (y) s += "; ";
    for (int x = 0; x < b.Width(); ++x) {
      const TColor c = b.GetPixel(x, y);
      s += (x ? "," : "") + (c == platform::clWhite ? std::string("W") : std::to_string(c));
    }
  }
  return s;
}

// Runs the command with `answer` typed into the input box; records what the hooks saw.
struct Session {
  Workbench wb;
  std::vector<std::string> events;
  int messages_processed = 0;

  explicit Session(const TBitmap& picture) {
    testing::Open(wb, picture);
    wb.hooks.busy_cursor = [this](bool busy) { events.push_back(busy ? "busy" : "idle"); };
    wb.hooks.process_messages = [this] { ++messages_processed; };
    wb.hooks.show_message = [this](const std::string& text) { events.push_back("message " + text); };
  }
  void Rotate(const std::string& answer) {
    wb.hooks.input_box = [this, answer](const std::string& title, const std::string& prompt,
                                        const std::string& default_text) {
      events.push_back("input " + title + " / " + prompt + " / " + default_text);
      return answer;
    };
    wb.RotateangleClick();
  }
};

TEST(Rotate, DefaultAngleTurnsAFourByFourAQuarterTurnCounterClockwise) {
  const std::string expected = "W,W,W,W; W,8,12,16; W,7,11,15; W,6,10,14";
  {
    SCOPED_TRACE("no input box: its default text");
    Workbench wb;
    testing::Open(wb, Numbered(4, 4));
    wb.RotateangleClick();
    EXPECT_EQ(Rows(wb.picture.Bitmap()), expected);
  }
  {
    SCOPED_TRACE("Cancel answers the default text");
    Session s(Numbered(4, 4));
    s.Rotate("90");
    EXPECT_EQ(Rows(s.wb.picture.Bitmap()), expected);
    EXPECT_EQ(s.wb.picture.Bitmap().PixelFormat(), TPixelFormat::pfDevice);
  }
}

TEST(Rotate, AngleZeroKeepsTheCoveredPixelsInsideAWhiteBorder) {
  {
    SCOPED_TRACE("4x4: the top row and left column white");
    Session s(Numbered(4, 4));
    s.Rotate("0");
    EXPECT_EQ(Rows(s.wb.picture.Bitmap()), "W,W,W,W; W,6,7,8; W,10,11,12; W,14,15,16");
  }
  {
    SCOPED_TRACE("5x3: a 5x5 with the middle three columns centred");
    Session s(Numbered(5, 3));
    s.Rotate("0");
    EXPECT_EQ(Rows(s.wb.picture.Bitmap()), "W,W,W,W,W; W,2,3,4,W; W,7,8,9,W; W,12,13,14,W; W,W,W,W,W");
  }
}

// For multiples of 90 degrees the rounded radius never moves a pixel: the result is an
// exact quarter turn of the covered offsets, whatever the size.
TEST(Rotate, QuarterAnglesTurnEveryCoveredOffsetExactly) {
  for (const int side : {4, 5, 30, 31}) {
    const TBitmap src = Pattern(side, side);
    const int m = side / 2, n = m;
    for (const char* text : {"90", "-90", "270", "-270", "180", "0", "360", "-360", "720"}) {
      SCOPED_TRACE(std::to_string(side) + " at " + text);
      Session s(src);
      s.Rotate(text);
      const TBitmap& out = s.wb.picture.Bitmap();
      ASSERT_EQ(out.Width(), side);
      const int angle = ((platform::StrToInt(text) % 360) + 360) % 360;
      int wrong = 0;
      for (int v = -(n - 1); v <= n - 1; ++v)
        for (int u = -(n - 1); u <= n - 1; ++u) {
          // A picture turned by φ counter-clockwise: offset (u, v) shows the source offset
          // (u, v) turned clockwise on screen (y down).
          int su = u, sv = v;
          if (angle == 90) su = -v, sv = u;
          if (angle == 180) su = -u, sv = -v;
          if (angle == 270) su = v, sv = -u;
          wrong += out.GetPixel(m + u, m + v) != Marker(m + su, m + sv);
        }
      EXPECT_EQ(wrong, 0);
      for (int k = 0; k < side; ++k) {
        EXPECT_EQ(out.GetPixel(k, 0), platform::clWhite);
        EXPECT_EQ(out.GetPixel(0, k), platform::clWhite);
        if (side % 2) {
          EXPECT_EQ(out.GetPixel(k, side - 1), platform::clWhite);
          EXPECT_EQ(out.GetPixel(side - 1, k), platform::clWhite);
        }
      }
    }
  }
}

TEST(Rotate, FullTurnsGiveTheSameAsZero) {
  std::mt19937 rng(11);
  const TBitmap src = RandomPicture(rng, 41, 26);
  Session zero(src);
  zero.Rotate("0");
  for (const char* text : {"360", "-360", "1080"}) {
    SCOPED_TRACE(text);
    Session s(src);
    s.Rotate(text);
    EXPECT_EQ(FirstDifference(s.wb.picture.Bitmap(), zero.wb.picture.Bitmap()), "");
  }
}

TEST(Rotate, FortyFiveDegreesLeavesBlackCorners) {
  Session s(testing::Plain(20, 20, platform::RGB(10, 200, 30)));
  s.Rotate("45");
  const TBitmap& out = s.wb.picture.Bitmap();
  const int m = 10, e = 9;  // covered offsets −9 .. 9
  for (const int u : {-e, e})
    for (const int v : {-e, e}) EXPECT_EQ(out.GetPixel(m + u, m + v), platform::clBlack) << u << "," << v;
  EXPECT_EQ(out.GetPixel(m, m), platform::RGB(10, 200, 30));
  EXPECT_EQ(out.GetPixel(0, 0), platform::clWhite);
}

TEST(Rotate, TextsAsStrToIntReadsThem) {
  const TBitmap src = Numbered(4, 4);
  Session ninety(src);
  ninety.Rotate("90");
  Session minus(src);
  minus.Rotate("-90");
  struct Case {
    const char* text;
    Session* same_as;
  };
  const Case cases[] = {{"$5A", &ninety}, {"0x5A", &ninety}, {"0X5a", &ninety}, {"  90", &ninety},
                        {"+90", &ninety}, {"-$5A", &minus},  {" -90", &minus}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Session s(src);
    s.Rotate(c.text);
    EXPECT_EQ(FirstDifference(s.wb.picture.Bitmap(), c.same_as->wb.picture.Bitmap()), "");
  }
}

TEST(Rotate, RefusedTextsChangeNothingAndRestoreTheCursor) {
  for (const char* text : {"", "abc", "90 ", "9 0", "1.5", "90x", "$", "0x", "--90", "99999999999"}) {
    SCOPED_TRACE(std::string("'") + text + "'");
    Session s(Pattern(7, 3));
    s.wb.form_width = 100;  // centring would move the control
    const ControlRect before = s.wb.image1;
    EXPECT_THROW(s.Rotate(text), platform::ConversionError);
    EXPECT_TRUE(s.wb.picture.Bitmap().SameColours(Pattern(7, 3)));
    EXPECT_EQ(s.wb.picture.Bitmap().PixelFormat(), TPixelFormat::pf24bit);
    EXPECT_EQ(s.wb.image1.left, before.left);
    EXPECT_EQ(s.wb.image1.top, before.top);
    EXPECT_EQ(s.wb.image1.width, 7);
    ASSERT_EQ(s.events.size(), 3u);
    EXPECT_EQ(s.events.front(), "busy");
    EXPECT_EQ(s.events.back(), "idle");
  }
}

TEST(Rotate, HourglassFromBeforeTheBoxToTheEndAndMessagesOncePerColumn) {
  Session s(Pattern(9, 14));
  s.Rotate("30");
  const std::vector<std::string> expected = {"busy", "input 旋转位图 / 请输入旋转角度 / 90", "idle"};
  EXPECT_EQ(s.events, expected);
  EXPECT_EQ(s.messages_processed, 7);  // N = 14 div 2
}

// A command chosen while the rotation processes messages runs in between; the rotation
// goes on with its own copy of the picture and replaces the picture when it ends.
TEST(Rotate, CommandsRunMeanwhileDoNotReachTheTurn) {
  const TBitmap src = Pattern(12, 9);
  Session s(src);
  bool once = false;
  s.wb.hooks.process_messages = [&] {
    if (once) return;
    once = true;
    s.wb.N10Click();  // the symmetric mirror on the picture itself
    s.wb.form_width = 300;
  };
  s.Rotate("20");
  EXPECT_EQ(FirstDifference(s.wb.picture.Bitmap(), ReferenceRotate(src, 20)), "");
  EXPECT_EQ(s.wb.image1.left, 150 - 6);  // centred on the window's size at the end
}

TEST(Rotate, ResultIsSquareAndCentredOnTheWindow) {
  Session s(Pattern(30, 200));
  s.wb.form_width = 101;
  s.wb.form_height = 80;
  s.Rotate("10");
  EXPECT_EQ(testing::SizeOf(s.wb.picture.Bitmap()), "200x200");
  EXPECT_EQ(s.wb.image1.width, 200);
  EXPECT_EQ(s.wb.image1.height, 200);
  EXPECT_EQ(s.wb.image1.left, 50 - 100);
  EXPECT_EQ(s.wb.image1.top, 40 - 100);
}

TEST(Rotate, EmptyPictureAsksForTheAngleAndPlacesTheControlAtTheMiddle) {
  Session s{TBitmap()};
  s.Rotate("45");
  EXPECT_TRUE(s.wb.picture.Empty());
  EXPECT_EQ(s.wb.image1.left, 696 / 2);
  EXPECT_EQ(s.wb.image1.top, 482 / 2);
  EXPECT_EQ(s.messages_processed, 0);
  const std::vector<std::string> expected = {"busy", "input 旋转位图 / 请输入旋转角度 / 90", "idle"};
  EXPECT_EQ(s.events, expected);
}

TEST(Rotate, ReadsEveryFormatThroughItsColours) {
  std::mt19937 rng(5);
  const TBitmap colours = RandomPicture(rng, 13, 10);
  for (const TPixelFormat pf : {TPixelFormat::pf8bit, TPixelFormat::pf16bit, TPixelFormat::pf32bit}) {
    SCOPED_TRACE(std::string(platform::PixelFormatName(pf)));
    TBitmap src = colours;
    src.SetPixelFormat(pf);
    Session s(src);
    s.Rotate("-33");
    EXPECT_EQ(s.wb.picture.Bitmap().PixelFormat(), TPixelFormat::pfDevice);
    EXPECT_EQ(FirstDifference(s.wb.picture.Bitmap(), ReferenceRotate(src, -33)), "");
  }
}

// The tables, the threads and sincosl against the plain reading, on odd and even sides,
// strips, and angles that put many products on a half (30, 45, 60), large angles and
// arbitrary ones.
TEST(Rotate, MatchesThePlainReadingForAnySizeAngleAndThreadCount) {
  std::mt19937 rng(2024);
  const int sizes[][2] = {{1, 1}, {2, 1},  {1, 2},   {2, 2},   {3, 3},   {1, 9},   {9, 1},
                          {5, 3}, {6, 11}, {17, 12}, {40, 39}, {64, 64}, {101, 37}};
  std::vector<int> angles = {30,       45, 60, -30, 135, 150, 1, -1, 89, 91, 179, 181, 2147483647, -2147483647 - 1,
                             123456789};
  std::uniform_int_distribution<int> any(-1000, 1000);
  for (int k = 0; k < 6; ++k) angles.push_back(any(rng));
  for (const auto& size : sizes) {
    const TBitmap src = RandomPicture(rng, size[0], size[1]);
    for (const int angle : angles) {
      SCOPED_TRACE(testing::SizeOf(src) + " at " + std::to_string(angle));
      const TBitmap want = ReferenceRotate(src, angle);
      for (const int threads : {1, 3, 8}) {
        const ThreadLimit limit(threads);
        Workbench wb;
        TBitmap got;
        wb.RotateByAngle(src, got, angle);
        ASSERT_EQ(FirstDifference(got, want), "") << threads << " threads";
      }
    }
  }
}

// A target already given the 24-bit format is filled in that format; the sides chosen
// leave row padding, and an odd side leaves a white bottom row and right column.
TEST(Rotate, TwentyFourBitTargetMatchesThePlainReading) {
  std::mt19937 rng(31);
  for (const auto& size : {std::pair{7, 5}, std::pair{10, 3}, std::pair{33, 58}}) {
    const TBitmap src = RandomPicture(rng, size.first, size.second);
    const TBitmap want = ReferenceRotate(src, -77);
    for (const int threads : {1, 3, 8}) {
      SCOPED_TRACE(testing::SizeOf(src) + " on " + std::to_string(threads) + " threads");
      const ThreadLimit limit(threads);
      Workbench wb;
      TBitmap got(0, 0, TPixelFormat::pf24bit);
      wb.RotateByAngle(src, got, -77);
      EXPECT_EQ(got.PixelFormat(), TPixelFormat::pf24bit);
      EXPECT_EQ(FirstDifference(got, want), "");
    }
  }
}

// The source offset of one destination offset (i, a), written out plainly.
rotation::Offset PlainOffset(long double angle, int i, int a) {
  const long double pi = 3.14159265358979323851L;
  const long double phi = (angle / 180) * pi;
  const long double theta = i == 0 ? pi / 2 : atan2l(a, i);
  const long double r = static_cast<long double>(
      platform::Round(sqrtl(static_cast<long double>(std::int64_t(i) * i + std::int64_t(a) * a))));
  return {static_cast<std::int32_t>(platform::Round(cosl(phi + theta) * r)),
          static_cast<std::int32_t>(platform::Round(sinl(phi + theta) * r))};
}

// The offset the angle-sum estimate alone would give, rounded without a margin.
rotation::Offset EstimateOffset(long double angle, int i, int a) {
  const rotation::Turn t = rotation::TurnBy((angle / 180) * rotation::kPi);
  const double rho = std::sqrt(static_cast<double>(std::int64_t(i) * i + std::int64_t(a) * a));
  const double r = std::nearbyint(rho);
  return {static_cast<std::int32_t>(std::nearbyint((t.cos_phi * i - t.sin_phi * a) / rho * r)),
          static_cast<std::int32_t>(std::nearbyint((t.sin_phi * i + t.cos_phi * a) / rho * r))};
}

// Products on a half-way point, such as sin 30° × 1: the estimate lands on 0.5 and rounds
// to even, while the extended sine is a trace above or below 0.5. The estimate must leave
// them, and offsets too far out for its square root, to the extended reading; ordinary
// offsets take the estimate.
TEST(Rotate, SourceOffsetLeavesHalfWayProductsToTheExtendedReading) {
  struct Case {
    int angle, i, a;
    rotation::Path path;
  };
  using rotation::Path;
  const Case cases[] = {
      {30, 1, 0, Path::kExtended},
      {-30, 1, 0, Path::kExtended},
      {60, 3, 0, Path::kExtended},
      {120, 1, 0, Path::kExtended},
      {150, 0, 1, Path::kExtended},
      {-690, 39, 0, Path::kExtended},
      {-690, 0, 39, Path::kExtended},
      {37, 100, 50, Path::kEstimate},
      {0, 5, 5, Path::kEstimate},
      {90, 7, 3, Path::kEstimate},
      {-33, 1, 1, Path::kEstimate},
      {45, 0, 0, Path::kEstimate},
      {37, 1 << 24, 0, Path::kExtended},  // i² + a² of 2^48: beyond the double square root
      {37, (1 << 24) - 1, 0, Path::kEstimate},
      // At the largest angles φ + θ itself is rounded to 2^−39 or so in extended, which
      // moves the extended products by up to r·2^−39: the (|φ| + 2)·2^−52 part of the
      // margin covers that. Here the estimate alone rounds cos(φ + θ) × r the other way.
      {-2147483647 - 1, 10346, 10330, Path::kExtended},
      {2147483647, 4194439, 1176, Path::kExtended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.angle) + " degrees at (" + std::to_string(c.i) + ", " + std::to_string(c.a) + ")");
    const rotation::Turn turn = rotation::TurnBy((static_cast<long double>(c.angle) / 180) * rotation::kPi);
    const rotation::Found got = rotation::SourceOffset(turn, c.i, c.a);
    const rotation::Offset want = PlainOffset(c.angle, c.i, c.a);
    EXPECT_EQ(got.offset.dx, want.dx);
    EXPECT_EQ(got.offset.dy, want.dy);
    EXPECT_EQ(got.path, c.path);
  }
  // The first case really is one the estimate alone gets wrong: sin 30° × 1 gives 1. So
  // are the two at the largest angles, in their dx.
  EXPECT_EQ(PlainOffset(30, 1, 0).dy, 1);
  EXPECT_NE(EstimateOffset(-2147483647 - 1, 10346, 10330).dx, PlainOffset(-2147483647 - 1, 10346, 10330).dx);
  EXPECT_NE(EstimateOffset(2147483647, 4194439, 1176).dx, PlainOffset(2147483647, 4194439, 1176).dx);
}

// Offsets where one extended product lies between a half and the whole of the margin,
// r·(2^−40 + (|φ| + 2)·2^−52), from a half-way point at an ordinary angle. The estimate
// rounds right here as well, but only a margin that wide is shown to hold: they take the
// extended reading, as it asks, and a margin cut short lets them through.
TEST(Rotate, SourceOffsetInsideTheMarginTakesTheExtendedReading) {
  struct Case {
    int angle, i, a;
  };
  const Case cases[] = {
      {37, 7201, 7380},   // sin(φ + θ) × r
      {-33, 10847, 886},  // cos(φ + θ) × r
  };
  const long double pi = 3.14159265358979323851L;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.angle) + " degrees at (" + std::to_string(c.i) + ", " + std::to_string(c.a) + ")");
    const long double phi = (static_cast<long double>(c.angle) / 180) * pi;
    const long double r = static_cast<long double>(
        platform::Round(sqrtl(static_cast<long double>(c.i) * c.i + static_cast<long double>(c.a) * c.a)));
    long double s = 0, co = 0;
    sincosl(phi + atan2l(c.a, c.i), &s, &co);
    const long double margin = r * (0x1p-40L + (fabsl(phi) + 2) * 0x1p-52L);
    auto from_half = [](long double p) { return fabsl(0.5L - fabsl(p - nearbyintl(p))); };
    const long double nearest = std::min(from_half(co * r), from_half(s * r));
    EXPECT_GT(nearest, margin / 2);
    EXPECT_LT(nearest, margin);
    const rotation::Turn turn = rotation::TurnBy(phi);
    const rotation::Found got = rotation::SourceOffset(turn, c.i, c.a);
    const rotation::Offset want = PlainOffset(c.angle, c.i, c.a);
    EXPECT_EQ(got.offset.dx, want.dx);
    EXPECT_EQ(got.offset.dy, want.dy);
    EXPECT_EQ(got.path, rotation::Path::kExtended);
  }
}

// The offsets are first estimated from the angle-sum formulas, cos(φ + θ) =
// (i·cos φ − a·sin φ) / ρ and sin(φ + θ) = (i·sin φ + a·cos φ) / ρ with ρ = √(i² + a²), and
// taken when the product lies farther than r·(2^−40 + (|φ| + 2)·2^−52) from a half-way
// point. That rests on the estimate staying far inside that margin of the extended
// products; sampled here over offsets and angles, huge ones included, with the radius
// from the double square root checked against the extended one.
TEST(Rotate, AngleSumEstimateStaysWithinTheMarginOfTheExtended) {
  const long double pi = 3.14159265358979323851L;
  std::mt19937 rng(23);
  std::uniform_int_distribution<int> offset(0, 9000);
  std::uniform_int_distribution<int> far_offset(0, (1 << 23) + 1000);
  std::uniform_int_distribution<int> angle(-2147483647 - 1, 2147483647);
  std::uniform_int_distribution<int> small_angle(-720, 720);
  double worst = 0;  // in units of the margin
  for (int n = 0; n < 200000; ++n) {
    const int i = n % 7 == 0 ? far_offset(rng) : offset(rng);
    const int a = n % 7 == 0 ? far_offset(rng) : offset(rng);
    const std::int64_t sq = std::int64_t(i) * i + std::int64_t(a) * a;
    if (sq == 0) continue;
    const long double deg = n % 2 ? angle(rng) : small_angle(rng);
    const long double phi = (deg / 180) * pi;
    const long double r = static_cast<long double>(platform::Round(sqrtl(static_cast<long double>(sq))));
    const double rho = std::sqrt(static_cast<double>(sq));
    ASSERT_EQ(static_cast<long double>(std::nearbyint(rho)), r) << i << "," << a;
    long double sp, cp, s, c;
    sincosl(phi, &sp, &cp);
    sincosl(phi + (i == 0 ? pi / 2 : atan2l(a, i)), &s, &c);
    const double cos_phi = static_cast<double>(cp), sin_phi = static_cast<double>(sp);
    const double pc = (cos_phi * i - sin_phi * a) / rho * static_cast<double>(r);
    const double ps = (sin_phi * i + cos_phi * a) / rho * static_cast<double>(r);
    const double margin = static_cast<double>(r) * (0x1p-40 + (std::fabs(static_cast<double>(phi)) + 2) * 0x1p-52);
    const double err = static_cast<double>(std::max(fabsl(pc - c * r), fabsl(ps - s * r)));
    worst = std::max(worst, err / margin);
  }
  EXPECT_LT(worst, 1.0 / 64);
}

// Large enough for several bands of columns (each about 2^18 positions per thread), with
// the pending messages processed once per column after each band.
TEST(Rotate, MatchesThePlainReadingAcrossBatches) {
  std::mt19937 rng(77);
  const TBitmap src = RandomPicture(rng, 2301, 120);
  const TBitmap want = ReferenceRotate(src, 37);
  for (const int threads : {1, 4}) {
    const ThreadLimit limit(threads);
    Workbench wb;
    int processed = 0;
    wb.hooks.process_messages = [&] { ++processed; };
    TBitmap got;
    wb.RotateByAngle(src, got, 37);
    EXPECT_EQ(FirstDifference(got, want), "") << threads << " threads";
    EXPECT_EQ(processed, 1150);
  }
}

}  // namespace
}  // namespace workbench
