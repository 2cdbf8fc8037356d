#pragma once
/// Getting a single-precision result that is defined as "evaluate in extended precision,
/// round once to single" from cheaper double-precision arithmetic, without changing a bit.
///
/// Two ways, each with its own proof; a caller that cannot use either falls back to the
/// extended expression itself.
///
///  - `SingleOfCorrectlyRounded(s)`: `s` is one IEEE double operation (+, −, ×, /, √) on
///    exact operands, hence the double nearest to the exact real result z. Singles and the
///    points half-way between them are doubles and extended numbers too, so unless `s` is
///    such a half-way point, no rounding boundary of single lies between z, fl64(z) and
///    fl80(z), and rounding any of them to single gives the same single.
///    `SingleOfSum(a, b)` also takes a sum on a half-way point when it is exact.
///  - `SingleWithin(v, margin)`: `v` is known to be within `margin` of the extended value.
///    When v − margin and v + margin round to the same single, so does everything between
///    them (rounding is monotonic), the extended value included.
#include <bit>
#include <cassert>
#include <cmath>
#include <cstdint>

namespace workbench {

inline bool SingleOfCorrectlyRounded(double s, float& out) {
  const double a = std::fabs(s);
  // Inside the normal range of single the half-way points are exactly the doubles whose
  // 29 low mantissa bits are 1000…0.
  if (!(a >= 0x1p-126 && a < 0x1p127)) {
    if (s != 0) return false;
    out = static_cast<float>(s);
    return true;
  }
  if ((std::bit_cast<std::uint64_t>(s) & 0x1FFFFFFFu) == 0x10000000u) return false;
  out = static_cast<float>(s);
  return true;
}

/// The sum of two doubles rounded to single as if rounded from extended. A sum that lands
/// on a half-way point is still fine when it is exact (rounding the exact sum is what the
/// extended expression does too), which the error term of the classic two-sum shows.
inline bool SingleOfSum(double a, double b, float& out) {
  const double s = a + b;
  if (SingleOfCorrectlyRounded(s, out)) return true;
  const double bb = s - a;
  const double err = (a - (s - bb)) + (b - bb);
  if (err != 0 || !(std::fabs(s) >= 0x1p-126 && std::fabs(s) < 0x1p127)) return false;
  out = static_cast<float>(s);
  return true;
}

/// `margin` must be at least 2^−50 of |v|, so that v ± margin are other doubles than v.
inline bool SingleWithin(double v, double margin, float& out) {
  assert(!(margin < std::fabs(v) * 0x1p-50));
  const float lo = static_cast<float>(v - margin);
  const float hi = static_cast<float>(v + margin);
  // Zero is left to the caller's extended expression: its sign would depend on the
  // operations, not on the value.
  // A NaN v gives NaN ends, which compare unequal.
  if (lo != hi || lo == 0) return false;
  out = lo;
  return true;
}

}  // namespace workbench
