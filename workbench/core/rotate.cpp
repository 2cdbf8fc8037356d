// Rotation by any whole number of degrees ("任意角度旋转").
//
// The turn is computed backwards: each destination offset (i, a) from the target's centre,
// taken in the quadrant 0 <= i, a < N, looks up the source offset (dx, dy) obtained by
// turning (i, a) by φ, with the radius first rounded to whole pixels. The same (dx, dy),
// turned by quarter turns, fills the three other quadrants:
//
//        (M-a, M+i) ← c4   (M+i, M+a) ← c1        c1 = src(SX+dx, SY+dy)
//        (M-i, M-a) ← c2   (M+a, M-i) ← c3        c2 = src(SX-dx, SY-dy)
//                                                 c3 = src(SX+dy, SY-dx)
//                                                 c4 = src(SX-dy, SY+dx)
//
// Pixels on the axes through (M, M) are written more than once; the last write wins, so
// the writes keep their order. Only the offsets (the trigonometry, which is most of the
// cost) are computed ahead on other threads; every read and write runs in order on the
// calling thread, and the pending window messages run once per i as before.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "workbench/core/parallel_rows.h"
#include "workbench/core/workbench.h"

namespace workbench {

namespace {

// π in extended precision (64-bit mantissa): 3.14159265358979323851.
constexpr long double kPi = 3.14159265358979323846264338327950288L;

struct Offset {
  std::int32_t dx;
  std::int32_t dy;
};

/// (Round(cos(φ + θ) × r), Round(sin(φ + θ) × r)) with θ from atan2l (π/2 for i = 0) and
/// the sine and cosine from sinl and cosl: the offset of the source pixel for (i, a).
///
/// The extended functions are most of the rotation's cost, so the offset is first formed
/// from the double arctangent and the double sine and cosine of the extended argument
/// split into a double and a small rest. That estimate of cos(φ + θ) and sin(φ + θ) is
/// within about 2^−50 + |φ + θ|·2^−62 of the extended one (each double function is within
/// one unit in the last place, the extended ones closer still, and a different θ moves
/// the extended sum by at most that plus its own rounding). A product farther than
/// r·(2^−40 + |φ + θ|·2^−52) from a half-way point therefore rounds to the same whole
/// number either way; the few nearer ones, and every half-way case such as cos 60° × 1,
/// are computed with atan2l and sincosl (which shares sinl's and cosl's reduction and
/// kernels, so it gives their bits).
Offset SourceOffset(long double phi, int i, int a) {
  const std::int64_t sq = std::int64_t(i) * i + std::int64_t(a) * a;
  const auto r = static_cast<long double>(platform::Round(sqrtl(static_cast<long double>(sq))));
  {
    const long double theta = i == 0 ? kPi / 2 : static_cast<long double>(atan2(double(a), double(i)));
    const long double arg = phi + theta;
    const double hi = static_cast<double>(arg);
    const double lo = static_cast<double>(arg - hi);  // exact: the bits below hi's
    double sh = 0;
    double ch = 0;
    sincos(hi, &sh, &ch);
    const long double c = static_cast<long double>(ch) - static_cast<long double>(sh) * lo;
    const long double s = static_cast<long double>(sh) + static_cast<long double>(ch) * lo;
    const long double pc = c * r;
    const long double ps = s * r;
    const std::int64_t kc = llrintl(pc);
    const std::int64_t ks = llrintl(ps);
    const long double margin = r * (0x1p-40L + fabsl(arg) * 0x1p-52L);
    if (0.5L - fabsl(pc - static_cast<long double>(kc)) > margin &&
        0.5L - fabsl(ps - static_cast<long double>(ks)) > margin)
      return {static_cast<std::int32_t>(kc), static_cast<std::int32_t>(ks)};
  }
  const long double theta = i == 0 ? kPi / 2 : atan2l(static_cast<long double>(a), static_cast<long double>(i));
  long double s = 0;
  long double c = 0;
  sincosl(phi + theta, &s, &c);
  return {static_cast<std::int32_t>(platform::Round(c * r)), static_cast<std::int32_t>(platform::Round(s * r))};
}

/// The source offsets of rows i0 .. i0 + rows - 1, N per row, into `out`.
void FillOffsets(long double phi, int n, int i0, int rows, int threads, std::vector<Offset>& out) {
  ParallelChunks(rows, 1, threads, [&](int begin, int end) {
    for (int row = begin; row < end; ++row) {
      Offset* o = out.data() + std::size_t(row) * std::size_t(n);
      for (int a = 0; a < n; ++a) o[a] = SourceOffset(phi, i0 + row, a);
    }
  });
}

/// Keeps the hourglass on from its construction to the end of the command, errors included.
class BusyCursor {
 public:
  explicit BusyCursor(const Hooks& hooks) : hooks_(hooks) {
    if (hooks_.busy_cursor) hooks_.busy_cursor(true);
  }
  ~BusyCursor() {
    if (hooks_.busy_cursor) hooks_.busy_cursor(false);
  }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;

 private:
  const Hooks& hooks_;
};

}  // namespace

void Workbench::RotateangleClick() {
  platform::TBitmap source;
  platform::TBitmap target;
  const BusyCursor busy(hooks);
  source = picture.Bitmap();
  const std::string text = hooks.input_box ? hooks.input_box("旋转位图", "请输入旋转角度", "90") : std::string("90");
  // A text that is no whole number raises here, before anything has changed.
  const std::int32_t angle = platform::StrToInt(text);
  RotateByAngle(source, target, static_cast<long double>(angle));
  picture.SetBitmap(std::move(target));
  PictureChanged();
  CentreImage();
}

void Workbench::RotateByAngle(const platform::TBitmap& source, platform::TBitmap& target, long double angle) {
  const int w = source.Width();
  const int h = source.Height();
  const int s = std::max(w, h);
  target.SetWidth(s);
  target.SetHeight(s);
  const long double phi = (angle / 180) * kPi;
  const int sx = w / 2;
  const int sy = h / 2;
  const int m = s / 2;
  const int n = m;
  if (n <= 0) return;

  // Offsets for a batch of rows are computed on other threads while the calling thread
  // does the reads and writes of the batch before it.
  const int threads = ThreadsFor(std::int64_t(n) * n, 1 << 14);
  const int batch = std::clamp((1 << 20) / n, 1, n);
  std::vector<Offset> current(std::size_t(batch) * std::size_t(n));
  std::vector<Offset> next(current.size());
  FillOffsets(phi, n, 0, std::min(batch, n), threads, current);

  for (int i0 = 0; i0 < n; i0 += batch) {
    const int rows = std::min(batch, n - i0);
    const int next_i0 = i0 + rows;
    std::jthread filler;
    if (next_i0 < n) {
      const int next_rows = std::min(batch, n - next_i0);
      if (threads > 1) {
        try {
          filler =
              std::jthread([&, next_i0, next_rows] { FillOffsets(phi, n, next_i0, next_rows, threads - 1, next); });
        } catch (const std::system_error&) {
          // No thread to be had: compute the next batch here, before this one's writes.
        }
      }
      if (!filler.joinable()) FillOffsets(phi, n, next_i0, next_rows, 1, next);
    }
    for (int row = 0; row < rows; ++row) {
      const int i = i0 + row;
      const Offset* o = current.data() + std::size_t(row) * std::size_t(n);
      for (int a = 0; a < n; ++a) {
        const int dx = o[a].dx;
        const int dy = o[a].dy;
        const platform::TColor c1 = source.GetPixel(sx + dx, sy + dy);
        const platform::TColor c2 = source.GetPixel(sx - dx, sy - dy);
        const platform::TColor c3 = source.GetPixel(sx + dy, sy - dx);
        const platform::TColor c4 = source.GetPixel(sx - dy, sy + dx);
        target.SetPixel(m + i, m + a, c1);
        target.SetPixel(m - i, m - a, c2);
        target.SetPixel(m + a, m - i, c3);
        target.SetPixel(m - a, m + i, c4);
      }
      if (hooks.process_messages) hooks.process_messages();
    }
    if (filler.joinable()) filler.join();
    std::swap(current, next);
  }
}

}  // namespace workbench
