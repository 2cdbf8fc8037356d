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
// Pixels on the axes through (M, M) are written more than once; the last write wins. Only
// the first step (i = 0) writes the axes that later steps overwrite, so it runs first, in
// its order; every later step writes pixels of its own, so those run in bands of i on
// several threads, and the pending window messages run once per i after each band.
#include <algorithm>
#include <cstdint>
#include <utility>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "platform/parallel.h"
#include "workbench/core/rotate_offsets.h"
#include "workbench/core/workbench.h"

namespace workbench {

namespace {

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
  const rotation::Turn turn_by = rotation::TurnBy((angle / 180) * rotation::kPi);
  const int sx = w / 2;
  const int sy = h / 2;
  const int m = s / 2;
  const int n = m;
  // Every pixel of the square of offsets −(N − 1) .. N − 1 about (M, M) is written below,
  // and what lies outside it (the top row and left column, and for odd S also the bottom
  // row and right column) is made white here; a new target in a whole-byte direct format
  // therefore skips the white fill of the whole block.
  const platform::TPixelFormat pf = target.PixelFormat();
  const bool direct = pf == platform::TPixelFormat::pf24bit || pf == platform::TPixelFormat::pf32bit ||
                      pf == platform::TPixelFormat::pfDevice;
  const bool overwrite = direct && target.Empty() && n > 0;
  if (overwrite) {
    target = platform::TBitmap::ForOverwrite(s, s, pf);
  } else {
    target.SetWidth(s);
    target.SetHeight(s);
  }
  if (n <= 0) return;

  auto turn = [&](int i, int a, const rotation::Found& found) {
    const rotation::Offset& o = found.offset;
    const int dx = o.dx;
    const int dy = o.dy;
    const platform::TColor c1 = source.GetPixel(sx + dx, sy + dy);
    const platform::TColor c2 = source.GetPixel(sx - dx, sy - dy);
    const platform::TColor c3 = source.GetPixel(sx + dy, sy - dx);
    const platform::TColor c4 = source.GetPixel(sx - dy, sy + dx);
    target.SetPixel(m + i, m + a, c1);
    target.SetPixel(m - i, m - a, c2);
    target.SetPixel(m + a, m - i, c3);
    target.SetPixel(m - a, m + i, c4);
  };

  // i = 0 writes the axes through (M, M), several times over, in its order.
  for (int a = 0; a < n; ++a) turn(0, a, rotation::SourceOffset(turn_by, 0, a));
  if (hooks.process_messages) hooks.process_messages();

  // For i ≥ 1 the four writes land in four disjoint quadrants (x > M, y ≥ M; x < M, y ≤ M;
  // x ≥ M, y < M; x ≤ M, y > M), one pixel per (i, a) in each, so no two writes of these
  // steps meet; they overwrite only what i = 0 wrote, and they read only the source. So
  // they may run in any order and on several threads, in bands of i; after each band the
  // pending messages run once for each of its i. Sub-byte and two-byte targets share
  // bytes between neighbouring pixels, and keep to one thread.
  const int threads = direct ? platform::WorkerThreads() : 1;
  // A band is about 2^18 positions for each thread (a few milliseconds of work), so the
  // window is never kept waiting long.
  const int band = int(std::clamp<std::int64_t>((std::int64_t(1) << 18) * threads / n, 1, n));
  constexpr int kRows = 16;     // i per chunk: neighbouring columns of the same cache lines
  constexpr int kColumns = 64;  // a per step within a chunk
  auto steps = [&](int i_begin, int i_end) {
    for (int i0 = i_begin; i0 < i_end; i0 += kRows) {
      const int i1 = std::min(i_end, i0 + kRows);
      for (int a0 = 0; a0 < n; a0 += kColumns) {
        const int a1 = std::min(n, a0 + kColumns);
        for (int i = i0; i < i1; ++i)
          for (int a = a0; a < a1; ++a) turn(i, a, rotation::SourceOffset(turn_by, i, a));
      }
    }
  };
  for (int b0 = 1; b0 < n; b0 += band) {
    const int b1 = std::min(n, b0 + band);
    if (direct) {
      // Shared out in whole chunks of kRows i: a band of a single i would write a lone
      // column, every pixel in a cache line that the next i's thread writes too. Four
      // pixels read and four written per position.
      const int chunks = (b1 - b0 + kRows - 1) / kRows;
      const std::uint64_t cost = std::uint64_t(b1 - b0) * std::uint64_t(n) * 4 * 6;
      platform::ParallelRows(chunks, cost,
                             [&](int c0, int c1) { steps(b0 + c0 * kRows, std::min(b1, b0 + c1 * kRows)); });
    } else {
      steps(b0, b1);
    }
    if (hooks.process_messages)
      for (int i = b0; i < b1; ++i) hooks.process_messages();
  }

  if (overwrite) {
    const platform::TColor white = platform::clWhite;
    target.FillRect(platform::TRect{0, 0, s, 1}, white);
    target.FillRect(platform::TRect{0, 0, 1, s}, white);
    if (s % 2 == 1) {
      target.FillRect(platform::TRect{0, s - 1, s, s}, white);
      target.FillRect(platform::TRect{s - 1, 0, s, s}, white);
    }
  }
}

}  // namespace workbench
