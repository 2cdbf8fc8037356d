#pragma once
/// Sine and cosine of a single-precision angle in [−1024, 8], in double precision, for the
/// twist's shortcut. Measured against sincosl for every single in that range (2.2·10^9
/// values): the relative difference stays below 2^−51 (twist_test checks the singles where
/// that is hardest, and a sample of the rest).
///
/// The angle is reduced by the nearest multiple k of π/2, with π/2 in three parts of which
/// the first two have 33 bits, so that k times each is exact for |k| < 2^20; what remains
/// lies in [−π/4, π/4], where the Taylor series to the 15th (sine) and 16th (cosine) power
/// are within 2^−54 of the functions.
#include <bit>
#include <cstdint>

namespace workbench {

inline void SinCosOfSingle(float theta, double& sine, double& cosine) {
  constexpr double kTwoOverPi = 0x1.45f306dc9c883p-1;
  constexpr double kPio2Hi = 0x1.921fb54400000p+0;    // 33 bits
  constexpr double kPio2Mid = 0x1.0b4611a600000p-34;  // the next 33 bits
  constexpr double kPio2Lo = 0x1.3198a2e037073p-69;   // the rest, to double
  constexpr double kRound = 0x1.8p52;                 // adding it rounds to a whole number
  const double t = theta;
  const double k = (t * kTwoOverPi + kRound) - kRound;
  const double r = ((t - k * kPio2Hi) - k * kPio2Mid) - k * kPio2Lo;
  const double r2 = r * r;
  // Horner forms of the series; the coefficients are ±1/n!.
  const double s =
      r + r * r2 *
              (-1.0 / 6 +
               r2 * (1.0 / 120 +
                     r2 * (-1.0 / 5040 +
                           r2 * (1.0 / 362880 +
                                 r2 * (-1.0 / 39916800 + r2 * (1.0 / 6227020800 +
                                                               r2 * (-1.0 / 1307674368000 + r2 / 355687428096000)))))));
  const double c =
      1 + r2 * (-0.5 + r2 * (1.0 / 24 +
                             r2 * (-1.0 / 720 +
                                   r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800 +
                                                             r2 * (1.0 / 479001600 + r2 * (-1.0 / 87178291200 +
                                                                                           r2 / 20922789888000)))))));
  switch (static_cast<std::int64_t>(k) & 3) {
    case 0:
      sine = s, cosine = c;
      break;
    case 1:
      sine = c, cosine = -s;
      break;
    case 2:
      sine = -s, cosine = -c;
      break;
    default:
      sine = -c, cosine = s;
      break;
  }
}

}  // namespace workbench
