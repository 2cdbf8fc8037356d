// The twist ("图象的扭曲"): every pixel looks up the source position at its own distance
// from the centre, at its own angle plus a quarter turn minus r / K radians, and takes the
// bilinear blend of the four source pixels around it; positions off the picture wrap to
// the opposite edge.
//
// Every working quantity is a single-precision float, each computed in extended precision
// and rounded once when stored, so the order of the operations is part of the result. The
// steps, with the double-precision evaluations that store the same singles, are in
// twist_steps.h. Pixels are independent; square tiles of them are spread over threads.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "platform/parallel.h"
#include "workbench/core/pixel_rows.h"
#include "workbench/core/twist_steps.h"
#include "workbench/core/workbench.h"

namespace workbench {

namespace {

using twist::LD;

// Side of the square blocks of destination pixels handed to a thread at a time.
constexpr int kTile = 64;
// How many pixels ahead of its blend a pixel's source rows are asked for.
constexpr int kAhead = 12;

/// Destination pixels x0 .. x1 − 1 of rows y0 .. y1 − 1. All source positions of the
/// tile come first, then all blends: the blends' reads, scattered over the source, are
/// then independent of one another and of long arithmetic, so many are under way at once.
void TwistTile(const platform::TBitmap& source, platform::TBitmap& target, int k, float cx, float cy, bool hold, int x0,
               int x1, int y0, int y1) {
  twist::SourcePoint points[kTile * kTile];
  twist::SourcePoint* p = points;
  for (int y = y0; y < y1; ++y) {
    const float dy = twist::Offset(y, cy);
    for (int x = x0; x < x1; ++x) *p++ = twist::SourcePosition(twist::Offset(x, cx), dy, k, cx, cy, hold);
  }
  const twist::SourcePoint* const end = p;
  const int w = source.Width();
  const int h = source.Height();
  p = points;
  for (int y = y0; y < y1; ++y) {
    std::uint8_t* out = RowOf(target, y) + std::size_t(x0) * 3;
    for (int x = x0; x < x1; ++x, ++p, out += 3) {
      // Ask for the two source rows a few pixels ahead will read; wrapped positions are
      // rare and left to the blend.
      if (p + kAhead < end) {
        const int sx = static_cast<int>(p[kAhead].u);
        const int sy = static_cast<int>(p[kAhead].v);
        if (sx >= 0 && sx < w && sy >= 0 && sy + 1 < h) {
          __builtin_prefetch(RowOf(source, sy) + std::size_t(sx) * 3);
          __builtin_prefetch(RowOf(source, sy + 1) + std::size_t(sx) * 3);
        }
      }
      twist::Blend(source, p->u, p->v, out);
    }
  }
}

}  // namespace

float PolarAngle(float x, float y) {
  if (x == 0) return y > 0 ? -twist::kPhase : twist::kPhase;
  const LD a = atanl(static_cast<LD>(y) / static_cast<LD>(x));
  if (x > 0) return static_cast<float>(a);
  return static_cast<float>(a + twist::kPi);
}

void Workbench::TwistBitmap(const platform::TBitmap& source, platform::TBitmap& target, int k) {
  const int w = source.Width();
  const int h = source.Height();
  if (w <= 0 || h <= 0) return;
  const float cx = static_cast<float>(static_cast<LD>(w - 1) / 2);
  const float cy = static_cast<float>(static_cast<LD>(h - 1) / 2);
  const bool hold = twist::ShortcutsHold(w, h);
  // Tiles rather than whole rows, taken ring by ring about the centre and around each
  // ring in order of angle. Within a ring the twist is nearly a plain turn, so a tile reads
  // a compact patch of the source, and the next tile around the ring reads mostly the same
  // patch again: the source rows stay in the cache from one tile to the next.
  const int tiles_across = (w + kTile - 1) / kTile;
  const int tiles_down = (h + kTile - 1) / kTile;
  struct TileOrder {
    int ring;
    double angle;
    int index;
  };
  std::vector<TileOrder> order;
  order.reserve(std::size_t(tiles_across) * std::size_t(tiles_down));
  for (int t = 0; t < tiles_across * tiles_down; ++t) {
    const double x = (t % tiles_across + 0.5) * kTile - cx;
    const double y = (t / tiles_across + 0.5) * kTile - cy;
    order.push_back({int(std::sqrt(x * x + y * y) / kTile), std::atan2(y, x), t});
  }
  std::sort(order.begin(), order.end(), [](const TileOrder& a, const TileOrder& b) {
    return a.ring != b.ring ? a.ring < b.ring : a.angle < b.angle;
  });
  // A tile's cost: its pixels read and written.
  platform::ParallelRows(int(order.size()), std::uint64_t(w) * std::uint64_t(h) * 6, [&](int begin, int end) {
    for (int n = begin; n < end; ++n) {
      const int t = order[std::size_t(n)].index;
      const int x0 = (t % tiles_across) * kTile;
      const int y0 = (t / tiles_across) * kTile;
      TwistTile(source, target, k, cx, cy, hold, x0, std::min(w, x0 + kTile), y0, std::min(h, y0 + kTile));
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
