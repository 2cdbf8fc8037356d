#include "workbench/core/single_rounding.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace workbench {
namespace {

std::string Hex(double d) {
  char text[64];
  std::snprintf(text, sizeof text, "%a", d);
  return text;
}

// The point half-way between the singles 1 and 1 + 2^−23, and its neighbours in double.
constexpr double kTie = 1 + 0x1p-24;
const double kBelowTie = std::nextafter(kTie, 0.0);
const double kAboveTie = std::nextafter(kTie, 2.0);

TEST(SingleRounding, CorrectlyRoundedRefusesExactlyTheHalfWayPoints) {
  struct Case {
    double s;
    bool decided;
    float out;
  };
  const double denormal = 0x1p-130;
  const Case cases[] = {
      {kTie, false, 0},  // the double could be the rounding of a value on either side
      {-kTie, false, 0},
      {kBelowTie, true, 1.0f},
      {kAboveTie, true, 1.0f + 0x1p-23f},
      {1.5, true, 1.5f},                          // a single itself
      {3 * 0x1p-25 + 1, true, 1.0f + 0x1p-23f},   // between a tie and a single: rounds plainly
      {0x1p-126, true, 0x1p-126f},                // the smallest normal single
      {std::nextafter(0x1p-126, 0.0), false, 0},  // below it half-way points are spaced otherwise
      {denormal, false, 0},
      {0x1p127, false, 0},  // near the top, rounding may overflow
      {std::nextafter(0x1p127, 0.0), true, 0x1p127f},
      {0.0, true, 0.0f},
      {-0.0, true, -0.0f},
      {std::numeric_limits<double>::infinity(), false, 0},
      {std::numeric_limits<double>::quiet_NaN(), false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.s));
    float out = 12345;
    ASSERT_EQ(SingleOfCorrectlyRounded(c.s, out), c.decided);
    if (c.decided) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(out), std::bit_cast<std::uint32_t>(c.out));
    }
  }
}

TEST(SingleRounding, SumOnAHalfWayPointIsDecidedOnlyWhenExact) {
  struct Case {
    double a, b;
    bool decided;
    float out;
  };
  const Case cases[] = {
      {1.0, 0x1p-24, true, 1.0f},                       // exact tie: to the even single below
      {1.0 + 0x1p-23, 0x1p-24, true, 1.0f + 0x1p-22f},  // exact tie: to the even single above
      {1.0, 0x1p-24 + 0x1p-70, false, 0},               // lands on the tie after rounding away 2^−70
      {1.0, 0x1p-24 - 0x1p-70, false, 0},
      {1.0, 0x1p-25, true, 1.0f},  // not on a tie at all
      {2.5, 0x1p-23 + 0x1p-60, false, 0},
      {-1.0, -0x1p-24, true, -1.0f},
      {0x1p-126, -0x1p-127, false, 0},  // below the normal range
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.a) + " + " + Hex(c.b));
    float out = 12345;
    ASSERT_EQ(SingleOfSum(c.a, c.b, out), c.decided);
    if (c.decided) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(out), std::bit_cast<std::uint32_t>(c.out));
    }
  }
}

TEST(SingleRounding, WithinDecidesOnlyWhenTheWholeMarginRoundsAlike) {
  struct Case {
    double v, margin;
    bool decided;
    float out;
  };
  const Case cases[] = {
      {kTie - 0x1p-40, 0x1p-41, true, 1.0f},  // margin short of the tie
      {kTie - 0x1p-40, 0x1p-39, false, 0},    // margin across it
      {kTie + 0x1p-40, 0x1p-41, true, 1.0f + 0x1p-23f},
      {kTie + 0x1p-40, 0x1p-40, false, 0},    // the margin's end on the tie: the tie goes down
      {kTie - 0x1p-40, 0x1p-40, true, 1.0f},  // ... while v and its margin all round down
      {kTie, 0x1p-49, false, 0},
      {1.25, 0x1p-30, true, 1.25f},
      {-1.25, 0x1p-30, true, -1.25f},
      {0.0, 0x1p-200, false, 0},  // zero: its sign is the caller's to decide
      {1e-50, 1e-60, false, 0},   // rounds to zero
      {std::numeric_limits<double>::quiet_NaN(), 0.0, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.v) + " ± " + Hex(c.margin));
    float out = 12345;
    ASSERT_EQ(SingleWithin(c.v, c.margin, out), c.decided);
    if (c.decided) {
      EXPECT_EQ(std::bit_cast<std::uint32_t>(out), std::bit_cast<std::uint32_t>(c.out));
    }
  }
}

}  // namespace
}  // namespace workbench
