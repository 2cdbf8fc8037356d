#pragma once
/// Small helpers the pixel-moving commands share.
#include <cstdint>

#include "platform/bitmap.h"
#include "workbench/core/parallel_rows.h"

namespace workbench {

/// `bmp` in 24-bit format without touching it: `bmp` itself when it already is 24-bit,
/// otherwise a converted copy kept in `holder` (every pixel keeps its colour).
inline const platform::TBitmap& As24Bit(const platform::TBitmap& bmp, platform::TBitmap& holder) {
  if (bmp.PixelFormat() == platform::TPixelFormat::pf24bit) return bmp;
  holder = bmp;
  holder.SetPixelFormat(platform::TPixelFormat::pf24bit);
  return holder;
}

/// Row y of a bitmap without the range check; callers keep 0 <= y < Height().
inline const std::uint8_t* RowOf(const platform::TBitmap& bmp, int y) {
  return bmp.Bits() + std::size_t(y) * bmp.RowBytes();
}
inline std::uint8_t* RowOf(platform::TBitmap& bmp, int y) { return bmp.Bits() + std::size_t(y) * bmp.RowBytes(); }

/// Rows per chunk when a command shares its rows among threads.
inline constexpr int kRowGrain = 16;

/// Threads for moving the rows of a w × h picture: one below a megapixel, where starting
/// threads costs more than they save, and at most four above, since moving bytes is bound
/// by memory and a few threads already reach its bandwidth (a count set by tests is used
/// as it is). Each row is written by one thread only, so results never depend on the count.
inline int RowThreads(int w, int h) {
  if (std::int64_t(w) * std::int64_t(h) < (std::int64_t(1) << 20)) return 1;
  const int limit = worker_thread_limit.load(std::memory_order_relaxed);
  return limit > 0 ? limit : std::min(WorkerThreads(), 4);
}

/// Threads for work that moves a w × h picture pixel by pixel (turns, reversed rows):
/// more of the time goes to the pixel loop than to the memory, so up to eight pay.
inline int PixelThreads(int w, int h) {
  if (std::int64_t(w) * std::int64_t(h) < (std::int64_t(1) << 20)) return 1;
  const int limit = worker_thread_limit.load(std::memory_order_relaxed);
  return limit > 0 ? limit : std::min(WorkerThreads(), 8);
}

}  // namespace workbench
