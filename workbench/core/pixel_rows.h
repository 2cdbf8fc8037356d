#pragma once
/// Small helpers the pixel-moving commands share.
#include <cstdint>

#include "platform/bitmap.h"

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

/// The cost (bytes read and written, see platform::ParallelRows) of work that reads
/// `read` and writes `written` bytes for each of w × h pixels.
inline std::uint64_t PixelCost(int w, int h, int read, int written) {
  return std::uint64_t(w) * std::uint64_t(h) * std::uint64_t(read + written);
}

}  // namespace workbench
