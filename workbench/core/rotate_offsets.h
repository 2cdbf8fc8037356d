#pragma once
/// The source offset of one destination offset of the rotation by any angle, and the
/// cheaper estimate that finds it without the extended functions wherever it provably can.
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/helpers.h"

static_assert(std::numeric_limits<long double>::digits == 64,
              "the rotation's offsets are defined by the 80-bit extended type's 64-bit mantissa");

namespace workbench::rotation {

/// π in extended precision (64-bit mantissa): 3.14159265358979323851.
inline constexpr long double kPi = 3.14159265358979323846264338327950288L;

struct Offset {
  std::int32_t dx;
  std::int32_t dy;
};

/// φ and what every offset of one rotation shares.
struct Turn {
  long double phi;
  double cos_phi;
  double sin_phi;
  double margin;  // per unit of the radius r
};

inline Turn TurnBy(long double phi) {
  long double s = 0;
  long double c = 0;
  sincosl(phi, &s, &c);
  return {phi, static_cast<double>(c), static_cast<double>(s),
          0x1p-40 + (std::fabs(static_cast<double>(phi)) + 2) * 0x1p-52};
}

/// (Round(cos(φ + θ) × r), Round(sin(φ + θ) × r)) with θ = atan2l(a, i) (π/2 for i = 0),
/// r = Round(√(i² + a²)) and the sine and cosine from sinl and cosl, all in extended
/// precision: the offset of the source pixel for (i, a) as the rotation defines it.
inline Offset SourceOffsetExtended(const Turn& t, int i, int a) {
  const std::int64_t sq = std::int64_t(i) * i + std::int64_t(a) * a;
  const auto r = static_cast<long double>(platform::Round(sqrtl(static_cast<long double>(sq))));
  const long double theta = i == 0 ? kPi / 2 : atan2l(static_cast<long double>(a), static_cast<long double>(i));
  long double s = 0;
  long double c = 0;
  sincosl(t.phi + theta, &s, &c);
  return {static_cast<std::int32_t>(platform::Round(c * r)), static_cast<std::int32_t>(platform::Round(s * r))};
}

/// Whether `SourceOffset` took its estimate or the extended reading.
enum class Path : std::uint8_t { kEstimate, kExtended };

struct Found {
  Offset offset;
  Path path;
};

/// `SourceOffsetExtended`, estimated without the extended functions where that is safe.
///
/// The extended functions are nearly all of the rotation's cost, so the offset is first
/// estimated without them: θ is the angle of (i, a) itself, so with ρ = √(i² + a²),
/// cos(φ + θ) = (i·cos φ − a·sin φ) / ρ and sin(φ + θ) = (i·sin φ + a·cos φ) / ρ, from the
/// double cosine and sine of φ taken once. In double arithmetic that estimate is within
/// about 2^−50 of the true values, and the extended ones (rounded θ, rounded sum φ + θ,
/// sinl and cosl) are within |φ + θ|·2^−63 + 2^−62 of those. A product farther than
/// r·(2^−40 + (|φ| + 2)·2^−52) from a half-way point therefore rounds to the same whole
/// number either way; the few nearer ones, and every half-way case such as cos 60° × 1,
/// take the extended reading (sincosl shares sinl's and cosl's reduction and kernels, so it
/// gives their bits). r is the whole number nearest √(i² + a²), which is never half-way;
/// below 2^48 the double square root finds it.
inline Found SourceOffset(const Turn& t, int i, int a) {
  const std::int64_t sq = std::int64_t(i) * i + std::int64_t(a) * a;
  if (sq == 0) return {{0, 0}, Path::kEstimate};  // r = 0
  if (sq < (std::int64_t(1) << 48)) {
    const double rho = std::sqrt(static_cast<double>(sq));
    const double r = std::nearbyint(rho);
    const double pc = (t.cos_phi * i - t.sin_phi * a) / rho * r;
    const double ps = (t.sin_phi * i + t.cos_phi * a) / rho * r;
    const double kc = std::nearbyint(pc);
    const double ks = std::nearbyint(ps);
    const double margin = r * t.margin;
    if (0.5 - std::fabs(pc - kc) > margin && 0.5 - std::fabs(ps - ks) > margin)
      return {{static_cast<std::int32_t>(kc), static_cast<std::int32_t>(ks)}, Path::kEstimate};
  }
  return {SourceOffsetExtended(t, i, a), Path::kExtended};
}

}  // namespace workbench::rotation
