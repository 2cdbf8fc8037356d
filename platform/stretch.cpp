// The area-averaging ("halftone") stretch.
//
// Separable and exact: along each axis, target pixel t covers the source interval
// [t·S/D, (t+1)·S/D). Measured in units of g/D source pixels (g = gcd(S, D)) every overlap
// with a source pixel is a whole number, so each target pixel's weights are small integers
// that add up to S/g. A row pass sums the weighted colours of each source row, a column
// pass sums those sums, and the one division at the end, rounded to nearest, gives the
// exact mean colour of the covered area. Nothing is rounded in between, so the result does
// not depend on the order of the passes nor on how the rows are shared among threads.
#include <algorithm>
#include <cstdint>
#include <numeric>
#include <vector>

#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/parallel.h"

namespace platform {

namespace {

// Per target index: the first source index, how many follow, and where its weights start.
struct AxisWeights {
  std::vector<std::int64_t> first;
  std::vector<int> count;
  std::vector<std::size_t> offset;
  std::vector<std::uint32_t> weights;
  std::uint64_t total = 0;  // the sum of every target index's weights
  int max_count = 0;
};

// Weights for target indexes [t0, t1) of a D-long target over an S-long source.
AxisWeights Axis(std::int64_t s, std::int64_t d, std::int64_t t0, std::int64_t t1) {
  AxisWeights a;
  const std::int64_t g = std::gcd(s, d);
  const std::int64_t sr = s / g, dr = d / g;  // target t: [t·sr, (t+1)·sr); source i: [i·dr, (i+1)·dr)
  a.total = std::uint64_t(sr);
  const std::size_t n = std::size_t(t1 - t0);
  a.first.resize(n);
  a.count.resize(n);
  a.offset.resize(n);
  a.weights.reserve(n * std::size_t(sr / dr + 2));
  for (std::int64_t t = t0; t < t1; ++t) {
    const std::int64_t lo = t * sr, hi = lo + sr;
    const std::int64_t i0 = lo / dr, i1 = (hi - 1) / dr;
    const std::size_t k = std::size_t(t - t0);
    a.first[k] = i0;
    a.count[k] = int(i1 - i0 + 1);
    a.offset[k] = a.weights.size();
    for (std::int64_t i = i0; i <= i1; ++i)
      a.weights.push_back(std::uint32_t(std::min(hi, (i + 1) * dr) - std::max(lo, i * dr)));
    a.max_count = std::max(a.max_count, a.count[k]);
  }
  return a;
}

// Source row y, columns [x0, x0 + n), into `out` as blue, green, red and a fourth byte;
// pixels outside the source are black.
void ReadRow(const BgraRowReader& reader, const TBitmap& src, int y, std::int64_t x0, int n, std::uint8_t* out) {
  const std::int64_t end = x0 + n;
  const std::int64_t a = y < 0 || y >= src.Height() ? end : std::clamp<std::int64_t>(x0, 0, end);
  const std::int64_t b = std::clamp<std::int64_t>(src.Width(), a, end);
  std::fill(out, out + std::size_t(a - x0) * 4, std::uint8_t(0));
  if (a < b) reader.Read(y, int(a), int(b), out + std::size_t(a - x0) * 4);
  std::fill(out + std::size_t(b - x0) * 4, out + std::size_t(n) * 4, std::uint8_t(0));
}

struct Job {
  TBitmap* target;
  const TBitmap* source;
  const BgraRowReader* reader;  // of the source
  std::int64_t src_left, src_top;
  int src_width;  // source columns the written target columns reach
  int x_first;    // first target column written, and how many
  int x_count;
  int y_first;  // first target row written
  const AxisWeights* xs;
  const AxisWeights* ys;  // indexed by target row − y_first
};

// The row pass when every target pixel has exactly N weights (some possibly 0).
template <int N, class Acc>
void HorizontalFixed(const Acc* __restrict w, const Acc* __restrict values, const AxisWeights& xs, std::int64_t col0,
                     std::size_t n, Acc* __restrict out) {
  for (std::size_t k = 0; k < n; ++k, w += N, out += 3) {
    const Acc* p = values + std::size_t(xs.first[k] - col0) * 3;
    Acc b = 0, g = 0, r = 0;
    for (int i = 0; i < N; ++i) {
      b += w[i] * p[3 * i];
      g += w[i] * p[3 * i + 1];
      r += w[i] * p[3 * i + 2];
    }
    out[0] = b;
    out[1] = g;
    out[2] = r;
  }
}

// Target rows [r0, r1) of the job (relative to y_first). The weighted sums are held in
// doubles: they are whole numbers below 2^53 (see StretchBltHalftone), so exact.
void RunRows(const Job& job, int r0, int r1) {
  using Acc = double;
  const AxisWeights& xs = *job.xs;
  const AxisWeights& ys = *job.ys;
  const std::size_t n = std::size_t(job.x_count);
  // The horizontal sums of the source rows the current target row needs, in a ring:
  // a target row's source rows are consecutive and at most ys.max_count of them.
  const int ring = std::max(ys.max_count, 1);
  std::vector<Acc> sums(std::size_t(ring) * ((n * 3 + 7) / 8 * 8));
  std::vector<std::int64_t> ring_row(std::size_t(ring), INT64_MIN);
  std::vector<std::uint8_t> line(std::size_t(job.src_width) * 4);
  // Blue, green, red of each source pixel as numbers, with room for the taps of the
  // fixed-width row pass that run past the row with weight 0.
  std::vector<Acc> values(std::size_t(job.src_width) * 3 + 3 * 3);
  // With at most three taps per target pixel, every pixel gets exactly max_count weights
  // (the missing ones 0), so the row pass runs without an inner loop.
  std::vector<Acc> fixed_w;
  if (xs.max_count <= 3) {
    fixed_w.assign(n * std::size_t(xs.max_count), Acc(0));
    for (std::size_t k = 0; k < n; ++k)
      for (int i = 0; i < xs.count[k]; ++i)
        fixed_w[k * std::size_t(xs.max_count) + std::size_t(i)] = Acc(xs.weights[xs.offset[k] + std::size_t(i)]);
  }
  // Rows of sums padded to a multiple of 8 values, so that the column pass below runs in
  // whole vector steps.
  const std::size_t padded = (n * 3 + 7) / 8 * 8;
  std::vector<Acc> acc(padded);
  std::vector<std::uint8_t> means(padded);
  std::vector<Acc> wx(xs.weights.begin(), xs.weights.end());
  const std::int64_t col0 = xs.first[0];

  auto horizontal = [&](std::int64_t sy) -> const Acc* {
    const std::size_t slot = std::size_t(((sy % ring) + ring) % ring);
    Acc* out = sums.data() + slot * padded;
    if (ring_row[slot] == sy) return out;
    ring_row[slot] = sy;
    const std::int64_t y = job.src_top + sy;
    if (y < 0 || y >= job.source->Height()) {
      std::fill(out, out + n * 3, Acc(0));
      return out;
    }
    ReadRow(*job.reader, *job.source, int(y), job.src_left + col0, job.src_width, line.data());
    // Each source value enters as many target pixels as it touches; convert it once.
    for (std::size_t i = 0, n_px = std::size_t(job.src_width); i < n_px; ++i) {
      values[3 * i] = Acc(line[4 * i]);
      values[3 * i + 1] = Acc(line[4 * i + 1]);
      values[3 * i + 2] = Acc(line[4 * i + 2]);
    }
    switch (xs.max_count) {
      case 1:
        HorizontalFixed<1>(fixed_w.data(), values.data(), xs, col0, n, out);
        break;
      case 2:
        HorizontalFixed<2>(fixed_w.data(), values.data(), xs, col0, n, out);
        break;
      case 3:
        HorizontalFixed<3>(fixed_w.data(), values.data(), xs, col0, n, out);
        break;
      default:
        for (std::size_t k = 0; k < n; ++k) {
          const Acc* p = values.data() + std::size_t(xs.first[k] - col0) * 3;
          const Acc* w = wx.data() + xs.offset[k];
          Acc b = 0, g = 0, r = 0;
          for (int i = 0; i < xs.count[k]; ++i, p += 3) {
            b += w[i] * p[0];
            g += w[i] * p[1];
            r += w[i] * p[2];
          }
          out[k * 3] = b;
          out[k * 3 + 1] = g;
          out[k * 3 + 2] = r;
        }
    }
    return out;
  };

  // Mean to nearest, halves up: floor((sum + half) / total). In double, multiplying by the
  // rounded reciprocal is off by at most 2^-44 of the quotient (below 256); a nudge of
  // 2^-42 lifts exact quotients back to their whole number and, since every non-integral
  // quotient lies at least 1/total > 2^-38 below the next one, never pushes one across it.
  const std::uint64_t total = xs.total * ys.total;
  const Acc half = Acc(total / 2);
  const double inverse = 1.0 / double(total);
  constexpr double kNudge = 1.0 / double(std::uint64_t(1) << 42);
  auto mean = [&](Acc v) -> std::uint8_t { return std::uint8_t(int((v + half) * inverse + kNudge)); };

  TBitmap& target = *job.target;
  const TPixelFormat pf = target.PixelFormat();
  for (int r = r0; r < r1; ++r) {
    const std::size_t rk = std::size_t(r);
    const std::uint32_t* wy = ys.weights.data() + ys.offset[rk];
    for (int j = 0; j < ys.count[rk]; ++j) {
      const Acc* __restrict h = horizontal(ys.first[rk] + j);
      const Acc wj = Acc(wy[j]);
      Acc* __restrict a = acc.data();
      if (j == 0) {
        for (std::size_t k = 0; k < padded; ++k) a[k] = wj * h[k];
      } else {
        for (std::size_t k = 0; k < padded; ++k) a[k] += wj * h[k];
      }
    }
    {
      const Acc* __restrict a = acc.data();
      std::uint8_t* __restrict m = means.data();
      for (std::size_t k = 0; k < padded; ++k) m[k] = mean(a[k]);
    }
    const int y = job.y_first + r;
    std::uint8_t* row = target.Bits() + std::size_t(y) * target.RowBytes();
    const std::uint8_t* m = means.data();
    switch (pf) {
      case TPixelFormat::pf24bit:
        std::copy(m, m + n * 3, row + std::size_t(job.x_first) * 3);
        break;
      case TPixelFormat::pf32bit:
      case TPixelFormat::pfDevice: {
        std::uint8_t* d = row + std::size_t(job.x_first) * 4;
        for (std::size_t k = 0; k < n; ++k, d += 4, m += 3) {
          d[0] = m[0];
          d[1] = m[1];
          d[2] = m[2];
          d[3] = 0;
        }
        break;
      }
      default:
        for (std::size_t k = 0; k < n; ++k, m += 3) target.SetPixel(job.x_first + int(k), y, RGB(m[2], m[1], m[0]));
    }
  }
}

}  // namespace

void StretchBltHalftone(TBitmap& target, const TRect& dst, const TBitmap& source, const TRect& src) {
  const std::int64_t dw = dst.Width(), dh = dst.Height(), sw = src.Width(), sh = src.Height();
  if (dw <= 0 || dh <= 0 || sw <= 0 || sh <= 0) return;
  // Only target pixels inside the target bitmap are computed.
  const std::int64_t x0 = std::max<std::int64_t>(dst.left, 0),
                     x1 = std::min<std::int64_t>(dst.left + dw, target.Width());
  const std::int64_t y0 = std::max<std::int64_t>(dst.top, 0),
                     y1 = std::min<std::int64_t>(dst.top + dh, target.Height());
  if (x0 >= x1 || y0 >= y1) return;
  // The source rectangle is held to the size of the largest bitmap. Then total, the
  // product of the two reduced source sides, is at most its area, below 2^38, which keeps
  // the rounding of the mean in RunRows exact, and the sums below 256 · total are exact
  // integers in double. (The programs stretch whole bitmaps or single rows of one, which
  // stay inside this by construction.)
  static_assert(TBitmap::kMaxPixels < (std::int64_t(1) << 38));
  if (sw > TBitmap::kMaxPixels || sh > TBitmap::kMaxPixels || sw * sh > TBitmap::kMaxPixels)
    throw OutOfMemoryError("Out of memory: the source rectangle of a stretch is too large");

  const AxisWeights xs = Axis(sw, dw, x0 - dst.left, x1 - dst.left);
  const AxisWeights ys = Axis(sh, dh, y0 - dst.top, y1 - dst.top);
  Job job{};
  job.target = &target;
  job.source = &source;
  const BgraRowReader reader(source);
  job.reader = &reader;
  job.src_left = src.left;
  job.src_top = src.top;
  job.src_width = int(xs.first.back() + xs.count.back() - xs.first.front());
  job.x_first = int(x0);
  job.x_count = int(x1 - x0);
  job.y_first = int(y0);
  job.xs = &xs;
  job.ys = &ys;
  const int rows = int(y1 - y0);
  // Split by target rows, each computed the same way whichever thread does it. The cost:
  // the target's bytes and the source bytes read for them.
  const std::uint64_t cost = 3 * std::uint64_t((x1 - x0) * std::int64_t(rows) +
                                               std::int64_t(job.src_width) * std::min<std::int64_t>(sh, rows * 2));
  ParallelRows(rows, cost, [&job](int r0, int r1) { RunRows(job, r0, r1); });
}

}  // namespace platform
