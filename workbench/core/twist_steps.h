#pragma once
/// The steps of the twist for one destination pixel. Every quantity is a single-precision
/// float stored from an expression evaluated in extended precision; each step here gets
/// that single from cheaper double-precision arithmetic without changing a bit.
///
/// Two kinds of step:
///  - Steps whose double evaluation stores the same single for every input they can
///    receive (`Offset`, `Radius`, `OneMinus`, `Weights`, `SourceCoordinate`,
///    `RoundSum`): the double evaluation alone, the reason beside it.
///  - Steps where it cannot always decide (`Angle`, `TurnAngle`, `TurnedOffset`,
///    `Accumulate`, and the blend's choice of its plain double sums): a guard takes the
///    double result when it provably rounds to the same single (single_rounding.h) and the
///    extended expression otherwise, and reports the path it took.
///
/// The inputs the proofs assume are those of a picture of at most 2^24 pixels a side
/// (`ShortcutsHold`): offsets from the centre are then half-integers below 2^23 in size,
/// and centres half-integers in [0, 2^23). Rounding is to nearest, ties to even, as the
/// floating-point environment has it by default.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/bitmap.h"
#include "workbench/core/pixel_rows.h"
#include "workbench/core/sincos_single.h"
#include "workbench/core/single_rounding.h"
#include "workbench/core/workbench.h"

static_assert(std::numeric_limits<long double>::digits == 64,
              "the twist's results are defined by the 80-bit extended type's 64-bit mantissa");

namespace workbench::twist {

using LD = long double;

/// π in extended precision (64-bit mantissa): 3.14159265358979323851.
inline constexpr LD kPi = 3.14159265358979323846264338327950288L;
/// −π/2 as a single, bit pattern $BFC90FDB (−1.5707963705062866); subtracted from the angle.
inline constexpr float kPhase = std::bit_cast<float>(std::uint32_t{0xBFC90FDBu});

/// Which evaluation a guarded step used.
enum class Path : std::uint8_t { kDouble, kExtended };

/// A stored single and the path that produced it.
struct Stored {
  float value;
  Path path;
};

/// Whether a w × h picture lies where the proofs of `Radius` and `SourceCoordinate` hold
/// (sides of at most 2^24). Larger pictures take their extended expressions instead.
inline bool ShortcutsHold(int w, int h) { return w <= (1 << 24) && h <= (1 << 24); }

/// x − c stored as a single. An int and a single below 2^28 differ by a double exactly,
/// so rounding that once is the extended expression's result.
inline float Offset(int x, float c) { return static_cast<float>(static_cast<double>(x) - c); }

/// √(dx² + dy²) stored as a single, for half-integer offsets below 2^23. The squares and
/// their sum are exact in double (at most 49 bits), and the double square root is the
/// double nearest the true root z. Rounding it to single differs from rounding z (or the
/// extended root) only if it is a point half-way between two singles while z is not; then
/// |z − m| ≤ 2^−53·m for that point m, so the sum S (a multiple of 1/4) and m² (a multiple
/// of 2^(2e−48) for m in [2^e, 2^(e+1)), e ≤ 23) would differ by less than their common
/// step. So no guard is needed.
inline float Radius(float dx, float dy) {
  return static_cast<float>(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy));
}

/// √(dx² + dy²) stored as a single, in extended precision: for any offsets.
inline float RadiusExtended(float dx, float dy) {
  return static_cast<float>(sqrtl(static_cast<LD>(dx) * dx + static_cast<LD>(dy) * dy));
}

/// `PolarAngle` by the double arctangent where that is safe. The double quotient and the
/// extended one are both within 2^−53 of Y / X, the arctangent's relative condition is at
/// most 1, atan is within one unit in the last place and atanl closer still: the double
/// angle is within 2^−50 of the extended one relatively, and adding π (the double one, off
/// by 1.3·10^−16) keeps it within 2^−48 of a result of at least π/2. The guard takes a
/// margin of 2^−42 of the value. An offset on an axis takes `PolarAngle` itself.
inline Stored Angle(float x, float y) {
  float out;
  if (x != 0 && y != 0) {
    const double a = std::atan(static_cast<double>(y) / static_cast<double>(x));
    const double v = x > 0 ? a : a + 3.14159265358979323846;
    if (SingleWithin(v, std::fabs(v) * 0x1p-42, out)) return {out, Path::kDouble};
  }
  return {PolarAngle(x, y), Path::kExtended};
}

/// θ = α − r / K − (−1.5707963705062866) stored as a single. In double each of the three
/// operations is within 2^−53 of its operands' size, so the double result is within
/// 2^−51·(|α| + |r / K| + 2) of the exact one, and the extended one far closer; the guard
/// takes a margin of 2^−42 of that size.
inline Stored TurnAngle(float alpha, float r, int k) {
  const double q = static_cast<double>(r) / k;
  const double v = (static_cast<double>(alpha) - q) - static_cast<double>(kPhase);
  float out;
  if (SingleWithin(v, (std::fabs(alpha) + std::fabs(q) + 2) * 0x1p-42, out)) return {out, Path::kDouble};
  return {static_cast<float>(static_cast<LD>(alpha) - static_cast<LD>(r) / k - static_cast<LD>(kPhase)),
          Path::kExtended};
}

/// The turned offset (cos θ × r, sin θ × r), each product stored as a single.
struct Turned {
  float x;
  float y;
  Path path;
};

/// The turned offset with cos θ and sin θ from cosl and sinl.
///
/// For every single θ in [−1024, 8] the double sine and cosine of SinCosOfSingle differ
/// from sinl's and cosl's by less than 2^−51 of their value (twist_test checks the singles
/// where that is hardest, and a sample of the rest), so a double product is within 2^−50
/// of the extended one; the guard takes a margin of 2^−40 of each product. Any other θ,
/// and a product too near a rounding boundary, takes sincosl itself (which shares sinl's
/// and cosl's reduction and kernels, so it gives their bits).
inline Turned TurnedOffset(float theta, float r) {
  if (theta >= -1024.0f && theta <= 8.0f) {
    double sd = 0;
    double cd = 0;
    SinCosOfSingle(theta, sd, cd);
    const double pc = cd * r;
    const double ps = sd * r;
    float fc;
    float fs;
    if (SingleWithin(pc, std::fabs(pc) * 0x1p-40, fc) && SingleWithin(ps, std::fabs(ps) * 0x1p-40, fs))
      return {fc, fs, Path::kDouble};
  }
  LD s = 0;
  LD c = 0;
  sincosl(static_cast<LD>(theta), &s, &c);
  return {static_cast<float>(c * r), static_cast<float>(s * r), Path::kExtended};
}

/// offset + centre stored as a single, for a centre that is a half-integer in [0, 2^23)
/// and an offset below 2^24 in size. When the double sum is inexact, the offset is below
/// 2^−28 of the sum, so the sum lies within 2^−26 of the centre (relative to its binade),
/// and the nearest point half-way between two singles is at least 2^−25 away from the
/// centre: the exact sum, the double and the extended one round to the same single.
inline float SourceCoordinate(float offset, float centre) {
  return static_cast<float>(static_cast<double>(offset) + centre);
}

/// offset + centre stored as a single, in extended precision: for any centre.
inline float SourceCoordinateExtended(float offset, float centre) {
  return static_cast<float>(static_cast<LD>(offset) + centre);
}

/// 1 − f stored as a single, for f in [0, 1]. For f of at least 2^−29 the difference is
/// exact in double; below, the exact, double and extended differences all lie in
/// (1 − 2^−29, 1] and round to 1, the nearest half-way point being 1 − 2^−25.
inline float OneMinus(float f) { return static_cast<float>(1.0 - f); }

/// The bilinear weights of index `lo` and `lo + 1` for the position `pos` whose
/// truncation toward zero is `lo`.
struct PairWeights {
  float w0;
  float w1;
};

/// The weights of the twist's step 5. pos − lo and lo − pos are exact in single: lo is
/// pos truncated, so the difference is a part of pos's own bits.
inline PairWeights Weights(float pos, int lo) {
  if (pos >= 0) {
    const float f = pos - static_cast<float>(lo);
    return {OneMinus(f), f};
  }
  const float w0 = static_cast<float>(lo) - pos;
  return {w0, OneMinus(w0)};
}

/// byte × weight + sum stored as a single. The product has at most 32 significant bits
/// and is exact in double; the sum is taken when SingleOfSum shows it rounds as the
/// extended one does.
inline Stored Accumulate(std::uint8_t byte, float weight, float sum) {
  float out;
  if (SingleOfSum(static_cast<double>(byte) * weight, sum, out)) return {out, Path::kDouble};
  return {static_cast<float>(static_cast<LD>(byte) * weight + sum), Path::kExtended};
}

/// Whether every sum of a blend with these weights is exact in double. A product
/// byte × weight is a whole multiple of the weight's last place, a sum of singles one of
/// its own last place, and all stay below 512: with every weight 0 or at least 2^−21 (so
/// every sum too), 53 bits hold each sum exactly, and rounding it once to single is what
/// the extended expression does.
inline bool SumsExact(const float (&weights)[4]) {
  // Weights are never negative (at most −0): as unsigned bit patterns less 1, 0 and −0
  // wrap above the pattern of 2^−21 less 1, and the weights from 2^−21 up stay at or above it.
  auto fine = [](float w) {
    return std::bit_cast<std::uint32_t>(w) - 1u >= std::bit_cast<std::uint32_t>(0x1p-21f) - 1u;
  };
  return fine(weights[0]) & fine(weights[1]) & fine(weights[2]) & fine(weights[3]);
}

/// Nearest integer, halves to even, of a blended sum (in 0 .. 255.5).
inline std::uint8_t RoundSum(float sum) { return static_cast<std::uint8_t>(std::lrint(sum)); }

/// Wraps an index onto 0 .. size − 1 the way the twist does: from below onto the far
/// edge, from above by the remainder.
inline int Wrap(int v, int size) {
  if (v < 0) return (size - 1) - ((-v) % size);
  if (v > size - 1) return v % size;
  return v;
}

/// Where a blend reads: the wrapped column and row of its first sample and the four
/// weights, in the order of the samples (sx, sy), (sx, sy + 1), (sx + 1, sy),
/// (sx + 1, sy + 1).
struct Footprint {
  int sx;
  int sy;
  float weights[4];
};

inline Footprint FootprintAt(float u, float v, int w, int h) {
  const int sx = static_cast<int>(u);  // toward zero
  const int sy = static_cast<int>(v);
  // The fractions come from the truncated values before wrapping.
  const PairWeights wy = Weights(v, sy);
  const PairWeights wx = Weights(u, sx);
  // The product of two singles is exact in double and in extended alike.
  auto times = [](float a, float b) { return static_cast<float>(static_cast<double>(a) * b); };
  return {
      Wrap(sx, w), Wrap(sy, h), {times(wx.w0, wy.w0), times(wx.w0, wy.w1), times(wx.w1, wy.w0), times(wx.w1, wy.w1)}};
}

/// The bilinear blend at (u, v) with the twist's wrapping into `out` (blue, green, red);
/// reports whether it took the plain double sums (`kDouble`) or the guarded ones.
inline Path Blend(const platform::TBitmap& source, float u, float v, std::uint8_t* out) {
  const int w = source.Width();
  const int h = source.Height();
  const Footprint f = FootprintAt(u, v, w, h);
  const int col0 = f.sx;
  const int col1 = f.sx + 1 < w ? f.sx + 1 : w - f.sx - 1;
  const int row0 = f.sy;
  const int row1 = f.sy + 1 < h ? f.sy + 1 : h - f.sy - 1;
  const std::uint8_t* samples[4] = {
      RowOf(source, row0) + std::size_t(col0) * 3, RowOf(source, row1) + std::size_t(col0) * 3,
      RowOf(source, row0) + std::size_t(col1) * 3, RowOf(source, row1) + std::size_t(col1) * 3};
  if (SumsExact(f.weights)) {
    // Each sum is still rounded to single once it is stored, as the extended one is.
    float s0 = 0;
    float s1 = 0;
    float s2 = 0;
    for (int s = 0; s < 4; ++s) {
      const double weight = f.weights[s];
      s0 = static_cast<float>(samples[s][0] * weight + s0);
      s1 = static_cast<float>(samples[s][1] * weight + s1);
      s2 = static_cast<float>(samples[s][2] * weight + s2);
    }
    out[0] = RoundSum(s0);
    out[1] = RoundSum(s1);
    out[2] = RoundSum(s2);
    return Path::kDouble;
  }
  float sums[3] = {0, 0, 0};
  for (int s = 0; s < 4; ++s)
    for (int b = 0; b < 3; ++b) sums[b] = Accumulate(samples[s][b], f.weights[s], sums[b]).value;
  for (int b = 0; b < 3; ++b) out[b] = RoundSum(sums[b]);
  return Path::kExtended;
}

/// The source position (u, v) of the destination pixel at offsets (dx, dy); `hold` is
/// `ShortcutsHold` of the picture.
struct SourcePoint {
  float u;
  float v;
};

inline SourcePoint SourcePosition(float dx, float dy, int k, float cx, float cy, bool hold) {
  const float r = hold ? Radius(dx, dy) : RadiusExtended(dx, dy);
  float tx = 0;
  float ty = 0;
  if (r != 0) {  // r = 0 only at the exact centre: the turned offset is (0, 0)
    const float alpha = Angle(dx, dy).value;
    const float theta = TurnAngle(alpha, r, k).value;
    const Turned t = TurnedOffset(theta, r);
    tx = t.x;
    ty = t.y;
  }
  if (!hold) return {SourceCoordinateExtended(tx, cx), SourceCoordinateExtended(ty, cy)};
  return {SourceCoordinate(tx, cx), SourceCoordinate(ty, cy)};
}

}  // namespace workbench::twist
