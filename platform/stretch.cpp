#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/bitmap.h"

namespace platform {

namespace {
// One target index's share of the source: source indexes [first, first + weights.size())
// with integer weights that add up to the source length. Target pixel t covers the source
// interval [t·S/D, (t+1)·S/D); in units of 1/D source pixels that is [t·S, (t+1)·S), and
// source pixel i covers [i·D, (i+1)·D), so every overlap is a whole number.
struct Span {
  int first = 0;
  std::vector<std::int64_t> weights;
};

std::vector<Span> Spans(int src_len, int dst_len) {
  std::vector<Span> spans(std::size_t(std::max(dst_len, 0)));
  const std::int64_t s = src_len, d = dst_len;
  for (std::int64_t t = 0; t < d; ++t) {
    const std::int64_t lo = t * s, hi = (t + 1) * s;
    const std::int64_t i0 = lo / d, i1 = (hi - 1) / d;
    Span& sp = spans[std::size_t(t)];
    sp.first = int(i0);
    for (std::int64_t i = i0; i <= i1; ++i) {
      const std::int64_t a = std::max(lo, i * d), b = std::min(hi, (i + 1) * d);
      sp.weights.push_back(b - a);
    }
  }
  return spans;
}
}  // namespace

void StretchBltHalftone(TBitmap& target, const TRect& dst, const TBitmap& source, const TRect& src) {
  const int dw = dst.Width(), dh = dst.Height(), sw = src.Width(), sh = src.Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  const std::vector<Span> xs = Spans(sw, dw), ys = Spans(sh, dh);
  const std::int64_t total = std::int64_t(sw) * std::int64_t(sh);

  // Source colours as B, G, R bytes, one row at a time, horizontally reduced.
  std::vector<std::int64_t> acc(std::size_t(dw) * 3);
  std::vector<std::uint8_t> srow(std::size_t(sw) * 3);
  for (int ty = 0; ty < dh; ++ty) {
    const int y = dst.top + ty;
    if (y < 0 || y >= target.Height()) continue;
    std::fill(acc.begin(), acc.end(), 0);
    const Span& vs = ys[std::size_t(ty)];
    for (std::size_t j = 0; j < vs.weights.size(); ++j) {
      const int sy = src.top + vs.first + int(j);
      for (int sx = 0; sx < sw; ++sx) {
        const TColor c = source.GetPixel(src.left + sx, sy);
        const TColor k = c == clInvalid ? clBlack : c;
        srow[std::size_t(sx) * 3] = std::uint8_t(GetBValue(k));
        srow[std::size_t(sx) * 3 + 1] = std::uint8_t(GetGValue(k));
        srow[std::size_t(sx) * 3 + 2] = std::uint8_t(GetRValue(k));
      }
      for (int tx = 0; tx < dw; ++tx) {
        const Span& hs = xs[std::size_t(tx)];
        std::int64_t b = 0, g = 0, r = 0;
        for (std::size_t i = 0; i < hs.weights.size(); ++i) {
          const std::uint8_t* p = &srow[std::size_t(hs.first + int(i)) * 3];
          b += p[0] * hs.weights[i];
          g += p[1] * hs.weights[i];
          r += p[2] * hs.weights[i];
        }
        const std::int64_t w = vs.weights[j];
        acc[std::size_t(tx) * 3] += b * w;
        acc[std::size_t(tx) * 3 + 1] += g * w;
        acc[std::size_t(tx) * 3 + 2] += r * w;
      }
    }
    for (int tx = 0; tx < dw; ++tx) {
      const int x = dst.left + tx;
      if (x < 0 || x >= target.Width()) continue;
      auto avg = [total](std::int64_t v) { return int((v + total / 2) / total); };
      target.SetPixel(x, y, RGB(avg(acc[std::size_t(tx) * 3 + 2]), avg(acc[std::size_t(tx) * 3 + 1]),
                                avg(acc[std::size_t(tx) * 3])));
    }
  }
}

}  // namespace platform
