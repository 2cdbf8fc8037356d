// The twist ("图象的扭曲"): every pixel looks up the source position at its own distance
// from the centre, at its own angle plus a quarter turn minus r / K radians, and takes the
// bilinear blend of the four source pixels around it; positions off the picture wrap to
// the opposite edge.
//
// Every working quantity is a single-precision float, each computed in extended precision
// and rounded once when stored, so the order of the operations below is part of the
// result. Rows are independent and are spread over threads.
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "workbench/core/parallel_rows.h"
#include "workbench/core/pixel_rows.h"
#include "workbench/core/workbench.h"

namespace workbench {

namespace {

using LD = long double;

// π in extended precision (64-bit mantissa): 3.14159265358979323851.
constexpr LD kPi = 3.14159265358979323846264338327950288L;
// −π/2 as a single, bit pattern $BFC90FDB (−1.5707963705062866); subtracted from the angle.
const float kPhase = std::bit_cast<float>(std::uint32_t{0xBFC90FDBu});
const float kHalfPi = std::bit_cast<float>(std::uint32_t{0x3FC90FDBu});

/// The blend weight of a pair of bilinear fractions for a wrapped integer part: the
/// weights of index `lo` and `lo + 1` for the position `pos` whose truncation is `lo`.
struct PairWeights {
  float w0;
  float w1;
};

PairWeights Weights(float pos, int lo) {
  if (pos >= 0) {
    const float f = static_cast<float>(static_cast<LD>(pos) - lo);
    return {static_cast<float>(1.0L - f), f};
  }
  const float w0 = static_cast<float>(static_cast<LD>(lo) - pos);
  return {w0, static_cast<float>(1.0L - w0)};
}

/// Wraps an index onto 0 .. size − 1 the way the twist does: from below onto the far
/// edge, from above by the remainder.
int Wrap(int v, int size) {
  if (v < 0) return (size - 1) - ((-v) % size);
  if (v > size - 1) return v % size;
  return v;
}

/// (cos θ × r, sin θ × r) with cos θ and sin θ from cosl and sinl, each product rounded
/// to single precision.
///
/// Most of the twist's time would go into the extended sine and cosine, so a product is
/// first formed from the double sine and cosine. For every single θ in [−1024, 8] these
/// differ from sinl's and cosl's by less than 2^−52.9 of their value (checked for each of
/// the 2.2·10^9 singles in that range; twist_test samples it again). A product whose
/// neighbourhood of ±2^−40 of its value rounds to one single therefore rounds to that same
/// single from the extended functions; any other product, and any θ outside the range,
/// takes sincosl itself (which shares sinl's and cosl's reduction and kernels, so it gives
/// their bits).
void TurnedOffset(float theta, float r, float& tx, float& ty) {
  if (theta >= -1024.0f && theta <= 8.0f) {
    double sd = 0;
    double cd = 0;
    sincos(static_cast<double>(theta), &sd, &cd);
    const LD pc = static_cast<LD>(cd) * r;
    const LD ps = static_cast<LD>(sd) * r;
    const LD ec = fabsl(pc) * 0x1p-40L;
    const LD es = fabsl(ps) * 0x1p-40L;
    const float fc = static_cast<float>(pc);
    const float fs = static_cast<float>(ps);
    if (static_cast<float>(pc - ec) == fc && static_cast<float>(pc + ec) == fc && static_cast<float>(ps - es) == fs &&
        static_cast<float>(ps + es) == fs) {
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

void TwistRow(const platform::TBitmap& source, platform::TBitmap& target, int k, float cx, float cy, int y) {
  const int w = source.Width();
  const int h = source.Height();
  std::uint8_t* out = RowOf(target, y);
  const float dy = static_cast<float>(static_cast<LD>(y) - cy);
  for (int x = 0; x < w; ++x, out += 3) {
    const float dx = static_cast<float>(static_cast<LD>(x) - cx);
    const float r = static_cast<float>(sqrtl(static_cast<LD>(dx) * dx + static_cast<LD>(dy) * dy));
    float tx = 0;
    float ty = 0;
    if (r != 0) {
      const float alpha = PolarAngle(dx, dy);
      const float theta = static_cast<float>(static_cast<LD>(alpha) - static_cast<LD>(r) / k - static_cast<LD>(kPhase));
      TurnedOffset(theta, r, tx, ty);
    }
    const float u = static_cast<float>(static_cast<LD>(tx) + cx);
    const float v = static_cast<float>(static_cast<LD>(ty) + cy);
    int sx = static_cast<int>(u);  // toward zero
    int sy = static_cast<int>(v);
    // The fractions come from the truncated values before wrapping.
    const PairWeights wy = Weights(v, sy);
    const PairWeights wx = Weights(u, sx);
    sx = Wrap(sx, w);
    sy = Wrap(sy, h);
    const float wxs[2] = {wx.w0, wx.w1};
    const float wys[2] = {wy.w0, wy.w1};
    float sum0 = 0;
    float sum1 = 0;
    float sum2 = 0;
    for (int i = 0; i < 2; ++i) {
      const int col = sx + i < w ? sx + i : w - sx - i;
      for (int j = 0; j < 2; ++j) {
        const int row = sy + j < h ? sy + j : h - sy - j;
        const float weight = static_cast<float>(static_cast<LD>(wxs[i]) * wys[j]);
        const std::uint8_t* p = RowOf(source, row) + std::size_t(col) * 3;
        sum0 = static_cast<float>(static_cast<LD>(p[0]) * weight + sum0);
        sum1 = static_cast<float>(static_cast<LD>(p[1]) * weight + sum1);
        sum2 = static_cast<float>(static_cast<LD>(p[2]) * weight + sum2);
      }
    }
    out[0] = static_cast<std::uint8_t>(platform::Round(sum0));
    out[1] = static_cast<std::uint8_t>(platform::Round(sum1));
    out[2] = static_cast<std::uint8_t>(platform::Round(sum2));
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
  ParallelChunks(h, 4, WorkerThreads(), [&](int begin, int end) {
    for (int y = begin; y < end; ++y) TwistRow(source, target, k, cx, cy, y);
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
  const platform::TBitmap source = bmp;
  platform::TBitmap target;
  target.SetWidth(source.Width());
  target.SetHeight(source.Height());
  target.SetPixelFormat(platform::TPixelFormat::pf24bit);
  TwistBitmap(source, target, 150);
  picture.SetBitmap(std::move(target));
  PictureChanged();
  StopTick = platform::GetTickCount();
  status_text = "  完成时间: " + platform::IntToStr(static_cast<std::int32_t>(StopTick - StartTick)) + "毫秒";
}

}  // namespace workbench
