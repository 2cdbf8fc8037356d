// The twist's steps one by one against their extended expressions, written out here
// again: at and beside the points half-way between two singles, at the margins of the
// guards, and with the path each guarded step took.
#include "workbench/core/twist_steps.h"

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

namespace workbench::twist {
namespace {

using LD = long double;

std::uint32_t Bits(float f) { return std::bit_cast<std::uint32_t>(f); }

std::string Hex(float f) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", static_cast<double>(f));
  return text;
}

// How far an extended value lies from the nearest point half-way between two singles.
LD HalfWayDistance(LD v) {
  const float f = static_cast<float>(v);
  const LD up = (static_cast<LD>(f) + std::nextafter(f, INFINITY)) / 2;
  const LD down = (static_cast<LD>(f) + std::nextafter(f, -INFINITY)) / 2;
  return std::min(fabsl(v - up), fabsl(v - down));
}

// ---- The extended expressions, as the twist defines its quantities ------------------

float AngleExtended(float x, float y) {
  if (x == 0) return y > 0 ? std::bit_cast<float>(0x3FC90FDBu) : std::bit_cast<float>(0xBFC90FDBu);
  const LD a = atanl(static_cast<LD>(y) / static_cast<LD>(x));
  return static_cast<float>(x > 0 ? a : a + 3.14159265358979323851L);
}

float TurnAngleExtended(float alpha, float r, int k) {
  return static_cast<float>(static_cast<LD>(alpha) - static_cast<LD>(r) / k -
                            static_cast<LD>(std::bit_cast<float>(0xBFC90FDBu)));
}

float AccumulateExtended(std::uint8_t byte, float weight, float sum) {
  return static_cast<float>(static_cast<LD>(byte) * weight + sum);
}

// ---- Guarded steps --------------------------------------------------------------------

// The first row of each table is an input where the double evaluation alone stores
// another single than the extended expression: the guard must send it to the extended
// one. The others take the double path.
TEST(TwistSteps, AngleTakesTheExtendedArctangentNearAHalfWayPoint) {
  struct Case {
    float x, y;
    Path path;
  };
  const Case cases[] = {
      {-338.5f, 1991.0f, Path::kExtended},  // the double angle rounds one single lower
      {3.5f, 2.0f, Path::kDouble},         {-3.5f, -2.0f, Path::kDouble}, {2999.5f, -0.5f, Path::kDouble},
      {-0.5f, 1999.5f, Path::kDouble},     {0.0f, 3.0f, Path::kExtended},  // on an axis: PolarAngle
      {0.0f, -3.0f, Path::kExtended},      {2.0f, 0.0f, Path::kExtended}, {-2.0f, 0.0f, Path::kExtended},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x) + ", " + std::to_string(c.y));
    const Stored got = Angle(c.x, c.y);
    EXPECT_EQ(Bits(got.value), Bits(AngleExtended(c.x, c.y)));
    EXPECT_EQ(got.path, c.path);
  }
  // The case above is one the double arctangent really gets wrong.
  const double a = std::atan(1991.0 / -338.5) + 3.14159265358979323846;
  EXPECT_NE(Bits(static_cast<float>(a)), Bits(AngleExtended(-338.5f, 1991.0f)));
}

// Pixel offsets whose extended angle lies between a half and the whole of the guard's
// margin (2^−42 of the value) from a half-way point. The double angle rounds right here
// as well, but only a margin that wide is shown to hold: the guard must still send them
// to the extended arctangent, and a narrower margin lets them through.
TEST(TwistSteps, AngleInsideItsMarginTakesTheExtendedArctangent) {
  const float cases[][2] = {
      {-1180.5f, -671.5f},  // x < 0: the arctangent plus π
      {223.0f, -1418.5f},   // x > 0
  };
  for (const auto& c : cases) {
    const float x = c[0], y = c[1];
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    const LD q = atanl(static_cast<LD>(y) / static_cast<LD>(x));
    const LD v = x > 0 ? q : q + 3.14159265358979323851L;
    const LD d = HalfWayDistance(v) / fabsl(v);
    EXPECT_GT(d, 0x1p-43L);
    EXPECT_LT(d, 0x1p-42L);
    const Stored got = Angle(x, y);
    EXPECT_EQ(Bits(got.value), Bits(AngleExtended(x, y)));
    EXPECT_EQ(got.path, Path::kExtended);
  }
}

TEST(TwistSteps, TurnAngleTakesTheExtendedSumNearAHalfWayPoint) {
  // α − r / K + 1.5707963705062866 with α = 2^−60, r = 0.5 + 2^−24, K = 1 is 2^−60 above a
  // point half-way between two singles. In double the 2^−60 is lost and the tie goes to
  // the even single below; the extended sum keeps it and rounds up.
  const float tiny = 0x1p-60f;
  const float r = 0.5f + 0x1p-24f;
  EXPECT_NE(Bits(static_cast<float>((static_cast<double>(tiny) - r) + 1.5707963705062866)),
            Bits(TurnAngleExtended(tiny, r, 1)));
  struct Case {
    float alpha, r;
    int k;
    Path path;
  };
  const Case cases[] = {
      {tiny, r, 1, Path::kExtended},
      {-tiny, r, 1, Path::kExtended},             // 2^−60 below the same point: the tie is not taken
      {0.7853982f, 1.0f, 150, Path::kDouble},     // an offset on the diagonal next to the centre
      {4.0f, 3000.5f, 150, Path::kDouble},        // far from the centre, in the lower left quarter
      {-1.5f, 123456.75f, 150, Path::kDouble},    // very far: θ of about −823
      {0.3f, 77.0f, -40, Path::kDouble},          // a negative divisor
      {1.0f, 0.5f + 0x1p-24f, 1, Path::kDouble},  // the same r with an ordinary angle
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.alpha) + " " + Hex(c.r) + " K=" + std::to_string(c.k));
    const Stored got = TurnAngle(c.alpha, c.r, c.k);
    EXPECT_EQ(Bits(got.value), Bits(TurnAngleExtended(c.alpha, c.r, c.k)));
    EXPECT_EQ(got.path, c.path);
  }
}

// Two pixels (K = 150) whose turn angle lies between a half and the whole of the guard's
// margin, 2^−42 of |α| + |r / K| + 2, from a half-way point: the extended sum, as that
// margin asks, though the double one rounds right here too.
TEST(TwistSteps, TurnAngleInsideItsMarginTakesTheExtendedSum) {
  const float cases[][2] = {
      {-9.5f, -941.0f},   // θ of about −5.6·10^−4
      {-27.0f, -937.5f},  // θ of about +1.8·10^−3
  };
  for (const auto& c : cases) {
    const float alpha = AngleExtended(c[0], c[1]);
    const float r = static_cast<float>(sqrtl(static_cast<LD>(c[0]) * c[0] + static_cast<LD>(c[1]) * c[1]));
    SCOPED_TRACE(Hex(alpha) + " " + Hex(r));
    const LD v = static_cast<LD>(alpha) - static_cast<LD>(r) / 150 - static_cast<LD>(kPhase);
    const LD d = HalfWayDistance(v) / (fabsl(alpha) + fabsl(static_cast<LD>(r) / 150) + 2);
    EXPECT_GT(d, 0x1p-43L);
    EXPECT_LT(d, 0x1p-42L);
    const Stored got = TurnAngle(alpha, r, 150);
    EXPECT_EQ(Bits(got.value), Bits(TurnAngleExtended(alpha, r, 150)));
    EXPECT_EQ(got.path, Path::kExtended);
  }
}

TEST(TwistSteps, TurnedOffsetTakesSincoslNearAHalfWayPointAndOutsideItsRange) {
  struct Case {
    float theta, r;
    Path path;
  };
  const float low = -1024.0f;
  const float high = 8.0f;
  const Case cases[] = {
      // cos θ × r in double rounds one single higher than in extended,
      {-0x1.ddd87ap+9f, 0x1.b26224p+12f, Path::kExtended},
      // and here sin θ × r: −0x1.9aa3p+6 in double, −0x1.9aa302p+6 in extended.
      {-0x1.a040ccp+9f, 0x1.95659ep+12f, Path::kExtended},
      {1.0f, 2.5f, Path::kDouble},
      {low, 1000.0f, Path::kDouble},  // the ends of the range of SinCosOfSingle
      {high, 17.5f, Path::kDouble},
      {std::nextafter(low, -2000.0f), 1000.0f, Path::kExtended},  // just outside
      {std::nextafter(high, 9.0f), 17.5f, Path::kExtended},
      {-1333.25f, 20000.0f, Path::kExtended},  // far outside: θ of a pixel far from the centre
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.theta) + " r " + Hex(c.r));
    LD s = 0;
    LD co = 0;
    sincosl(static_cast<LD>(c.theta), &s, &co);
    const Turned got = TurnedOffset(c.theta, c.r);
    EXPECT_EQ(Bits(got.x), Bits(static_cast<float>(cosl(c.theta) * c.r)));
    EXPECT_EQ(Bits(got.y), Bits(static_cast<float>(sinl(c.theta) * c.r)));
    EXPECT_EQ(got.path, c.path);
  }
  // The first two cases are ones the double products really get wrong, each in one product
  // only: both products need their margin.
  double sd = 0;
  double cd = 0;
  SinCosOfSingle(-0x1.ddd87ap+9f, sd, cd);
  EXPECT_NE(Bits(static_cast<float>(cd * 0x1.b26224p+12f)),
            Bits(static_cast<float>(cosl(-0x1.ddd87ap+9f) * 0x1.b26224p+12f)));
  EXPECT_EQ(Bits(static_cast<float>(sd * 0x1.b26224p+12f)),
            Bits(static_cast<float>(sinl(-0x1.ddd87ap+9f) * 0x1.b26224p+12f)));
  SinCosOfSingle(-0x1.a040ccp+9f, sd, cd);
  EXPECT_NE(Bits(static_cast<float>(sd * 0x1.95659ep+12f)),
            Bits(static_cast<float>(sinl(-0x1.a040ccp+9f) * 0x1.95659ep+12f)));
  EXPECT_EQ(Bits(static_cast<float>(cd * 0x1.95659ep+12f)),
            Bits(static_cast<float>(cosl(-0x1.a040ccp+9f) * 0x1.95659ep+12f)));
}

// Two pixels' turn angles and radii (offsets (−234, −1495) and (577, −1496.5), K = 150)
// where one product lies between a half and the whole of the guard's margin, 2^−40 of the
// product, from a half-way point, and the other far from one. The double products round
// right here too, but only a margin that wide is shown to hold: sincosl, as it asks.
TEST(TwistSteps, TurnedOffsetInsideItsMarginTakesSincosl) {
  struct Case {
    float theta, r;
    bool cosine_near;
  };
  const Case cases[] = {
      {-0x1.fae44ap+1f, 0x1.7a4cf2p+10f, true},
      {-0x1.4a62bcp+3f, 0x1.90f886p+10f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.theta) + " r " + Hex(c.r));
    const LD pc = cosl(c.theta) * c.r;
    const LD ps = sinl(c.theta) * c.r;
    const LD near = c.cosine_near ? pc : ps;
    const LD far = c.cosine_near ? ps : pc;
    EXPECT_GT(HalfWayDistance(near) / fabsl(near), 0x1p-41L);
    EXPECT_LT(HalfWayDistance(near) / fabsl(near), 0x1p-40L);
    EXPECT_GT(HalfWayDistance(far) / fabsl(far), 0x1p-30L);
    const Turned got = TurnedOffset(c.theta, c.r);
    EXPECT_EQ(Bits(got.x), Bits(static_cast<float>(pc)));
    EXPECT_EQ(Bits(got.y), Bits(static_cast<float>(ps)));
    EXPECT_EQ(got.path, Path::kExtended);
  }
}

// byte × weight + sum for a weight whose product with 65 is (2^30 + 1)·2^−53, added to 2.5:
// the exact sum is 2^−53 above the point half-way between 2.5 and the single after it.
// In double the 2^−53 is lost, the tie goes to 2.5 (even); the extended sum rounds up.
const float kTinyWeight = std::ldexp(16519105.0f, -53);

TEST(TwistSteps, AccumulateTakesTheExtendedSumWhenTheDoubleOneIsAnInexactTie) {
  EXPECT_NE(Bits(static_cast<float>(65.0 * kTinyWeight + 2.5)), Bits(AccumulateExtended(65, kTinyWeight, 2.5f)));
  struct Case {
    std::uint8_t byte;
    float weight, sum;
    Path path;
  };
  const Case cases[] = {
      {65, kTinyWeight, 2.5f, Path::kExtended},
      {65, kTinyWeight, 2.5f + 0x1p-22f, Path::kExtended},  // an inexact tie again (here the even single is right)
      {1, 0x1p-23f, 1.0f, Path::kDouble},                   // an exact tie: the even single, either way
      {3, 0.25f, 1.0f, Path::kDouble},
      {255, 0.9999999f, 0.0f, Path::kDouble},
      {0, 0.5f, 7.25f, Path::kDouble},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.byte) + " × " + Hex(c.weight) + " + " + Hex(c.sum));
    const Stored got = Accumulate(c.byte, c.weight, c.sum);
    EXPECT_EQ(Bits(got.value), Bits(AccumulateExtended(c.byte, c.weight, c.sum)));
    EXPECT_EQ(got.path, c.path);
  }
}

// A 2 × 2 source whose blue bytes make the blend at (u, v) = (2·kTinyWeight, 0.5) reach
// that sum: 2 × 0.5 + 3 × 0.5 = 2.5, then 65 × kTinyWeight (column 1 weighs u / 2). The
// plain double sums would store 2.5 and give 2; the extended one gives 3.
TEST(TwistSteps, BlendWithATinyWeightTakesTheGuardedSums) {
  platform::TBitmap source(2, 2, platform::TPixelFormat::pf24bit);
  source.SetPixel(0, 0, platform::RGB(10, 20, 2));
  source.SetPixel(0, 1, platform::RGB(30, 40, 3));
  source.SetPixel(1, 0, platform::RGB(50, 60, 65));
  source.SetPixel(1, 1, platform::RGB(70, 80, 0));
  const float u = 2 * kTinyWeight;
  std::uint8_t out[3] = {0, 0, 0};
  EXPECT_EQ(Blend(source, u, 0.5f, out), Path::kExtended);
  EXPECT_EQ(out[0], 3);   // blue: 2.5 + 2^−22 rounded
  EXPECT_EQ(out[1], 30);  // green: (20 + 40) / 2 and a trace of 60 and 80
  EXPECT_EQ(out[2], 20);  // red
  // An ordinary position takes the plain sums and gives the same as the guarded ones.
  const Footprint f = FootprintAt(0.25f, 0.75f, 2, 2);
  EXPECT_EQ(f.sx, 0);
  EXPECT_EQ(f.sy, 0);
  EXPECT_EQ(Blend(source, 0.25f, 0.75f, out), Path::kDouble);
  float sums[3] = {0, 0, 0};
  const int cols[4] = {0, 0, 1, 1};
  const int rows[4] = {0, 1, 0, 1};
  for (int s = 0; s < 4; ++s)
    for (int b = 0; b < 3; ++b)
      sums[b] = AccumulateExtended(source.ScanLine(rows[s])[3 * cols[s] + b], f.weights[s], sums[b]);
  for (int b = 0; b < 3; ++b) EXPECT_EQ(out[b], platform::Round(sums[b])) << b;
}

TEST(TwistSteps, ShortcutsHoldForSidesUpTo2To24) {
  EXPECT_TRUE(ShortcutsHold(1 << 24, 1 << 24));
  EXPECT_TRUE(ShortcutsHold(1, 1));
  EXPECT_FALSE(ShortcutsHold((1 << 24) + 1, 1));
  EXPECT_FALSE(ShortcutsHold(1, (1 << 24) + 1));
  // A pixel of a picture too wide for them still gets its position from the extended
  // steps: (2^24 + 1) − 2^23 − 0.5, exactly.
  const float cx = static_cast<float>(static_cast<LD>((1 << 24) + 2 - 1) / 2);
  const float dx = Offset((1 << 24) + 1, cx);
  const SourcePoint p = SourcePosition(dx, 0.0f, 150, cx, 0.0f, false);
  const float r = static_cast<float>(sqrtl(static_cast<LD>(dx) * dx));
  const float theta = TurnAngleExtended(AngleExtended(dx, 0), r, 150);
  EXPECT_EQ(Bits(p.u), Bits(static_cast<float>(static_cast<LD>(static_cast<float>(cosl(theta) * r)) + cx)));
  EXPECT_EQ(Bits(p.v), Bits(static_cast<float>(static_cast<float>(sinl(theta) * r))));
}

// ---- Steps without a guard: the double evaluation is the extended one ------------------

TEST(TwistSteps, OffsetsAreExactForAnyIntAndCentre) {
  const int xs[] = {0, 1, 2999, 3000, (1 << 23) - 1, 1 << 24, (1 << 24) + 1, (1 << 28) - 1};
  const float cs[] = {0.0f, 0.5f, 1499.5f, 8388607.5f, 8388608.0f, 134217728.0f};
  for (const int x : xs)
    for (const float c : cs)
      EXPECT_EQ(Bits(Offset(x, c)), Bits(static_cast<float>(static_cast<LD>(x) - c))) << x << " " << c;
}

TEST(TwistSteps, RadiusOfHalfIntegerOffsetsRoundsAsTheExtendedRoot) {
  auto check = [](float dx, float dy) {
    return Bits(Radius(dx, dy)) == Bits(static_cast<float>(sqrtl(static_cast<LD>(dx) * dx + static_cast<LD>(dy) * dy)));
  };
  // Every offset of a 2000 × 2000 picture's quarter, and offsets near the largest sides.
  int wrong = 0;
  for (int i = 0; i < 2000; ++i)
    for (int j = 0; j < 2000; ++j) wrong += !check(i + 0.5f, j + 0.5f) + !check(float(i), float(j));
  EXPECT_EQ(wrong, 0);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> big((1 << 23) - 4000000, (1 << 24) - 1);
  std::uniform_int_distribution<int> any(0, (1 << 24) - 1);
  for (int n = 0; n < 200000; ++n) {
    const float dx = big(rng) / 2.0f;
    const float dy = (n % 2 ? any(rng) : n % 1000) / 2.0f;
    ASSERT_TRUE(check(dx, dy)) << dx << " " << dy;
  }
}

TEST(TwistSteps, SourceCoordinateAtAndBesideHalfWayPointsNearTheCentre) {
  int checked = 0;
  for (const float centre : {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 63.5f, 1999.5f, 2048.0f, 4194303.5f, 8388607.5f}) {
    // The half-way points on either side of the centre, at one and two ulps, and offsets
    // reaching them, just short of them and just past them; tiny and large offsets too.
    std::vector<float> offsets = {0.0f, -0.0f, 0x1p-40f, -0x1p-40f, 0x1p-7f, -0x1p-7f, 0x1p-6f, 1000.25f, -centre};
    for (const float dir : {1.0f, -1.0f}) {
      float neighbour = centre;
      for (int step = 0; step < 2; ++step) {
        const float next = std::nextafter(neighbour, dir * 1e30f);
        const double half_way = (static_cast<double>(neighbour) + next) / 2;
        const float reach = static_cast<float>(half_way - centre);
        offsets.insert(offsets.end(), {reach, std::nextafter(reach, 0.0f), std::nextafter(reach, dir * 1e30f)});
        neighbour = next;
      }
    }
    for (const float offset : offsets) {
      SCOPED_TRACE(Hex(offset) + " + " + Hex(centre));
      EXPECT_EQ(Bits(SourceCoordinate(offset, centre)), Bits(static_cast<float>(static_cast<LD>(offset) + centre)));
      ++checked;
    }
  }
  EXPECT_GT(checked, 100);
}

TEST(TwistSteps, OneMinusAndWeightsAtTheirMargins) {
  for (const float f :
       {0.0f, 0x1p-149f, 0x1p-30f, std::nextafter(0x1p-29f, 0.0f), 0x1p-29f, std::nextafter(0x1p-25f, 0.0f), 0x1p-25f,
        std::nextafter(0x1p-25f, 1.0f), 0x1p-24f, 0.5f, std::nextafter(1.0f, 0.0f), 1.0f}) {
    EXPECT_EQ(Bits(OneMinus(f)), Bits(static_cast<float>(1.0L - f))) << Hex(f);
  }
  for (const float pos :
       {0.0f, -0.0f, 0.25f, 3.75f, 2999.9998f, -0.25f, -0x1p-30f, -1.0f, -1.0000001f, -2999.5f, 0x1p-30f, 5.0f}) {
    SCOPED_TRACE(Hex(pos));
    const int lo = static_cast<int>(pos);
    const PairWeights got = Weights(pos, lo);
    if (pos >= 0) {
      const float f = static_cast<float>(static_cast<LD>(pos) - lo);
      EXPECT_EQ(Bits(got.w1), Bits(f));
      EXPECT_EQ(Bits(got.w0), Bits(static_cast<float>(1 - static_cast<LD>(f))));
    } else {
      const float w0 = static_cast<float>(static_cast<LD>(lo) - pos);
      EXPECT_EQ(Bits(got.w0), Bits(w0));
      EXPECT_EQ(Bits(got.w1), Bits(static_cast<float>(1 - static_cast<LD>(w0))));
    }
  }
}

TEST(TwistSteps, RoundSumTakesHalvesToEven) {
  for (int n = 0; n <= 255; ++n) {
    for (const float sum : {static_cast<float>(n), n + 0.5f, std::nextafter(n + 0.5f, 0.0f),
                            std::nextafter(n + 0.5f, 300.0f), std::nextafter(static_cast<float>(n), 0.0f)}) {
      if (sum > 255.5f) continue;
      ASSERT_EQ(RoundSum(sum), static_cast<std::uint8_t>(platform::Round(sum))) << Hex(sum);
    }
  }
  EXPECT_EQ(RoundSum(0.5f), 0);
  EXPECT_EQ(RoundSum(1.5f), 2);
  EXPECT_EQ(RoundSum(254.5f), 254);
}

}  // namespace
}  // namespace workbench::twist
