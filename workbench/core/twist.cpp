// The twist ("图象的扭曲"): every pixel looks up the source position at its own distance
// from the centre, at its own angle plus a quarter turn minus r / K radians, and takes the
// bilinear blend of the four source pixels around it; positions off the picture wrap to
// the opposite edge.
//
// Every working quantity is a single-precision float, each computed in extended precision
// and rounded once when stored, so the order of the operations below is part of the
// result. Where a double-precision evaluation provably stores the same single it is used
// instead, and the extended expression only where it cannot decide (single_rounding.h);
// the result is the same bit for bit. Pixels are independent; square tiles of them are
// spread over threads.
#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "platform/parallel.h"
#include "workbench/core/pixel_rows.h"
#include "workbench/core/sincos_single.h"
#include "workbench/core/single_rounding.h"
#include "workbench/core/workbench.h"

namespace workbench {

namespace {

using LD = long double;

// π in extended precision (64-bit mantissa): 3.14159265358979323851.
constexpr LD kPi = 3.14159265358979323846264338327950288L;
// −π/2 as a single, bit pattern $BFC90FDB (−1.5707963705062866); subtracted from the angle.
const float kPhase = std::bit_cast<float>(std::uint32_t{0xBFC90FDBu});
const float kHalfPi = std::bit_cast<float>(std::uint32_t{0x3FC90FDBu});

// Side of the square blocks of destination pixels handed to a thread at a time.
constexpr int kTile = 64;

/// The bilinear weights of index `lo` and `lo + 1` for the position `pos` whose
/// truncation toward zero is `lo`.
struct PairWeights {
  float w0;
  float w1;
};

/// Wraps an index onto 0 .. size − 1 the way the twist does: from below onto the far
/// edge, from above by the remainder.
int Wrap(int v, int size) {
  if (v < 0) return (size - 1) - ((-v) % size);
  if (v > size - 1) return v % size;
  return v;
}

// ---- The quantities of one destination pixel, each exactly as stored -----------------
//
// Each has the extended expression itself (`fast` false) and, where it pays, a double
// shortcut that provably stores the same single or else falls back (single_rounding.h).

float OneMinus(float f, bool fast) {
  // For f of at least 2^−29 the difference is exact in double, and rounding it once is
  // what the extended expression does.
  if (fast && f >= 0x1p-29f) return static_cast<float>(1.0 - f);
  float out;
  if (fast && SingleOfSum(1.0, -static_cast<double>(f), out)) return out;
  return static_cast<float>(1.0L - f);
}

PairWeights Weights(float pos, int lo, bool fast) {
  // pos − lo and lo − pos are exact in single already: lo is pos truncated.
  if (pos >= 0) {
    const float f = fast ? pos - static_cast<float>(lo) : static_cast<float>(static_cast<LD>(pos) - lo);
    return {OneMinus(f, fast), f};
  }
  const float w0 = fast ? static_cast<float>(lo) - pos : static_cast<float>(static_cast<LD>(lo) - pos);
  return {w0, OneMinus(w0, fast)};
}

float Radius(float dx, float dy, bool fast) {
  // Squares and sum are exact in double for offsets below 2^22.
  float out;
  if (fast && std::fabs(dx) < 0x1p22f && std::fabs(dy) < 0x1p22f &&
      SingleOfCorrectlyRounded(std::sqrt(static_cast<double>(dx) * dx + static_cast<double>(dy) * dy), out))
    return out;
  return static_cast<float>(sqrtl(static_cast<LD>(dx) * dx + static_cast<LD>(dy) * dy));
}

/// PolarAngle by the double arctangent where that is safe. The double quotient and the
/// extended one are both within 2^−53 of Y / X, the arctangent's relative condition is at
/// most 1, atan is within one unit in the last place and atanl closer still: the double
/// angle is within 2^−50 of the extended one relatively, and adding π (the double one, off
/// by 1.3·10^−16) keeps it within 2^−48 of a result of at least π/2.
float Angle(float x, float y, bool fast) {
  float out;
  if (fast && x != 0 && y != 0) {
    const double a = std::atan(static_cast<double>(y) / static_cast<double>(x));
    const double v = x > 0 ? a : a + 3.14159265358979323846;
    if (SingleWithin(v, std::fabs(v) * 0x1p-42, out)) return out;
  }
  return PolarAngle(x, y);
}

/// α − r / K − (−1.5707963705062866). In double each of the three operations is within
/// 2^−53 of its operands' size, so the double result is within 2^−51·(|α| + |r / K| + 2)
/// of the exact one, and the extended one far closer.
float TurnAngle(float alpha, float r, int k, bool fast) {
  float out;
  if (fast) {
    const double q = static_cast<double>(r) / k;
    const double v = (static_cast<double>(alpha) - q) - static_cast<double>(kPhase);
    if (SingleWithin(v, (std::fabs(alpha) + std::fabs(q) + 2) * 0x1p-42, out)) return out;
  }
  return static_cast<float>(static_cast<LD>(alpha) - static_cast<LD>(r) / k - static_cast<LD>(kPhase));
}

/// (cos θ × r, sin θ × r) with cos θ and sin θ from cosl and sinl, each product rounded
/// to single precision.
///
/// For every single θ in [−1024, 8] the double sine and cosine of SinCosOfSingle differ
/// from sinl's and cosl's by less than 2^−51.4 of their value (measured for each of the
/// 2.2·10^9 singles in that range), so a double product is within 2^−50 of the extended
/// one. Any other θ, and any product too near a rounding boundary, takes sincosl itself
/// (which shares sinl's and cosl's reduction and kernels, so it gives their bits).
void TurnedOffset(float theta, float r, bool fast, float& tx, float& ty) {
  if (fast && theta >= -1024.0f && theta <= 8.0f) {
    double sd = 0;
    double cd = 0;
    SinCosOfSingle(theta, sd, cd);
    const double pc = cd * r;
    const double ps = sd * r;
    float fc;
    float fs;
    if (SingleWithin(pc, std::fabs(pc) * 0x1p-40, fc) && SingleWithin(ps, std::fabs(ps) * 0x1p-40, fs)) {
      tx = fc;
      ty = fs;
      return;
    }
  }
  LD s = 0;
  LD c = 0;
  sincosl(static_cast<LD>(theta), &s, &c);
  tx = static_cast<float>(c * r);
  ty = static_cast<float>(s * r);
}

/// A turned offset plus the centre, rounded to single. With the centre below 2^21 and on
/// a half, and the offset below 2^23, the sum is exact in double whenever the offset is 0
/// or at least 2^−6 in size; otherwise the checked shortcut or the extended sum decides.
float SourceCoordinate(float offset, float centre, bool fast) {
  if (fast && (offset == 0 || std::fabs(offset) >= 0x1p-6f))
    return static_cast<float>(static_cast<double>(offset) + centre);
  float out;
  if (fast && SingleOfSum(offset, centre, out)) return out;
  return static_cast<float>(static_cast<LD>(offset) + centre);
}

/// byte × weight + sum, rounded to single. The product has at most 32 significant bits
/// and is exact in double.
float Accumulate(std::uint8_t byte, float weight, float sum, bool fast) {
  float out;
  if (fast && SingleOfSum(static_cast<double>(byte) * weight, sum, out)) return out;
  return static_cast<float>(static_cast<LD>(byte) * weight + sum);
}

/// Whether every sum of a blend with these weights is exact in double. A product
/// byte × weight is a whole multiple of the weight's last place, a sum of singles one of
/// its own last place, and all stay below 512: with every weight 0 or at least 2^−21 (so
/// every sum too), 53 bits hold each sum exactly, and rounding it once to single is what
/// the extended expression does.
bool SumsExact(const float (&wx)[2], const float (&wy)[2]) {
  auto fine = [](float w) { return w == 0 || w >= 0x1p-21f; };
  return fine(static_cast<float>(static_cast<double>(wx[0]) * wy[0])) &&
         fine(static_cast<float>(static_cast<double>(wx[0]) * wy[1])) &&
         fine(static_cast<float>(static_cast<double>(wx[1]) * wy[0])) &&
         fine(static_cast<float>(static_cast<double>(wx[1]) * wy[1]));
}

/// Nearest integer, halves to even, of a sum (a single, so exact in either unit).
std::uint8_t RoundSum(float sum, bool fast) {
  if (fast) return static_cast<std::uint8_t>(_mm_cvtss_si32(_mm_set_ss(sum)));
  return static_cast<std::uint8_t>(platform::Round(sum));
}

/// The source position (u, v) of destination pixel (x, y).
void SourcePosition(float dx, float dy, int k, float cx, float cy, bool fast, float& u, float& v) {
  const float r = Radius(dx, dy, fast);
  float tx = 0;
  float ty = 0;
  if (r != 0) {
    const float alpha = Angle(dx, dy, fast);
    const float theta = TurnAngle(alpha, r, k, fast);
    TurnedOffset(theta, r, fast, tx, ty);
  }
  u = SourceCoordinate(tx, cx, fast);
  v = SourceCoordinate(ty, cy, fast);
}

/// The bilinear blend at (u, v) with the twist's wrapping, into `out` (blue, green, red).
void Blend(const platform::TBitmap& source, float u, float v, bool fast, std::uint8_t* out) {
  const int w = source.Width();
  const int h = source.Height();
  int sx = static_cast<int>(u);  // toward zero
  int sy = static_cast<int>(v);
  // The fractions come from the truncated values before wrapping.
  const PairWeights wy = Weights(v, sy, fast);
  const PairWeights wx = Weights(u, sx, fast);
  sx = Wrap(sx, w);
  sy = Wrap(sy, h);
  const float wxs[2] = {wx.w0, wx.w1};
  const float wys[2] = {wy.w0, wy.w1};
  const bool exact = fast && SumsExact(wxs, wys);
  float sum0 = 0;
  float sum1 = 0;
  float sum2 = 0;
  for (int i = 0; i < 2; ++i) {
    const int col = sx + i < w ? sx + i : w - sx - i;
    for (int j = 0; j < 2; ++j) {
      const int row = sy + j < h ? sy + j : h - sy - j;
      // The product of two singles is exact in double and in extended alike.
      const float weight = static_cast<float>(static_cast<double>(wxs[i]) * wys[j]);
      const std::uint8_t* p = RowOf(source, row) + std::size_t(col) * 3;
      if (exact) {
        sum0 = static_cast<float>(static_cast<double>(p[0]) * weight + sum0);
        sum1 = static_cast<float>(static_cast<double>(p[1]) * weight + sum1);
        sum2 = static_cast<float>(static_cast<double>(p[2]) * weight + sum2);
      } else {
        sum0 = Accumulate(p[0], weight, sum0, fast);
        sum1 = Accumulate(p[1], weight, sum1, fast);
        sum2 = Accumulate(p[2], weight, sum2, fast);
      }
    }
  }
  out[0] = RoundSum(sum0, fast);
  out[1] = RoundSum(sum1, fast);
  out[2] = RoundSum(sum2, fast);
}

/// Destination pixels x0 .. x1 − 1 of row y.
void TwistSpan(const platform::TBitmap& source, platform::TBitmap& target, int k, float cx, float cy, int y, int x0,
               int x1, bool fast) {
  std::uint8_t* out = RowOf(target, y) + std::size_t(x0) * 3;
  // The offsets are exact in single (sides below 2^22, centres on halves), so the single
  // subtraction stores what the extended one does.
  const float dy = fast ? static_cast<float>(y) - cy : static_cast<float>(static_cast<LD>(y) - cy);
  for (int x = x0; x < x1; ++x, out += 3) {
    const float dx = fast ? static_cast<float>(x) - cx : static_cast<float>(static_cast<LD>(x) - cx);
    float u = 0;
    float v = 0;
    SourcePosition(dx, dy, k, cx, cy, fast, u, v);
    Blend(source, u, v, fast, out);
  }
}

}  // namespace

float PolarAngle(float x, float y) {
  if (x == 0) return y > 0 ? kHalfPi : -kHalfPi;
  const LD a = atanl(static_cast<LD>(y) / static_cast<LD>(x));
  if (x > 0) return static_cast<float>(a);
  return static_cast<float>(a + kPi);
}

void Workbench::TwistBitmap(const platform::TBitmap& source, platform::TBitmap& target, int k) {
  const int w = source.Width();
  const int h = source.Height();
  if (w <= 0 || h <= 0) return;
  const float cx = static_cast<float>(static_cast<LD>(w - 1) / 2);
  const float cy = static_cast<float>(static_cast<LD>(h - 1) / 2);
  // Tiles rather than whole rows: the twist shears the picture more the farther from the
  // centre, so a whole row reads from all over the source while a tile's neighbours read
  // from neighbouring places.
  // The double shortcuts assume offsets exact in single (sides below 2^22).
  const bool fast = single_rounding_shortcuts.load() && w < (1 << 22) && h < (1 << 22);
  // Bands of rows on threads, each band tile by tile (a tile at most kTile rows high).
  platform::ParallelRows(h, std::uint64_t(w) * std::uint64_t(h) * 6, [&](int begin, int end) {
    for (int y0 = begin; y0 < end; y0 += kTile) {
      const int y1 = std::min(end, y0 + kTile);
      for (int x0 = 0; x0 < w; x0 += kTile)
        for (int y = y0; y < y1; ++y) TwistSpan(source, target, k, cx, cy, y, x0, std::min(w, x0 + kTile), fast);
    }
  });
}

void Workbench::twistClick() {
  platform::TBitmap& bmp = picture.Bitmap();
  if (bmp.Empty()) {
    AskForPicture();
    return;
  }
  bmp.SetPixelFormat(platform::TPixelFormat::pf24bit);
  StartTick = platform::GetTickCount();
  status_text.clear();
  // The picture itself serves as the working source: nothing changes it while the twist
  // reads it. The destination is made 24-bit at once; every one of its pixels is written.
  platform::TBitmap target =
      platform::TBitmap::ForOverwrite(bmp.Width(), bmp.Height(), platform::TPixelFormat::pf24bit);
  TwistBitmap(bmp, target, 150);
  picture.SetBitmap(std::move(target));
  PictureChanged();
  StopTick = platform::GetTickCount();
  status_text = "  完成时间: " + platform::IntToStr(static_cast<std::int32_t>(StopTick - StartTick)) + "毫秒";
}

}  // namespace workbench
