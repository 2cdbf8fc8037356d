// The three quarter turns. Method one goes through the canvas one colour value at a time
// and is timed; methods two and three move raw 24-bit pixels, two from the rows directly,
// three from the 32-bit device-independent block that the platform exports.
//
//   source  A B C      clockwise (one, three)   D A      counter-clockwise (two)   C F
//           D E F                               E B                                B E
//                                               F C                                A D
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "platform/parallel.h"
#include "platform/picture.h"
#include "workbench/core/pixel_rows.h"
#include "workbench/core/workbench.h"

namespace workbench {

using platform::TBitmap;
using platform::TPixelFormat;

namespace {
// Square tiles keep both the rows read and the rows written in cache while a tile is
// transposed; 64 × 64 pixels of 3 and 4 bytes stay well inside the first-level cache.
constexpr int kTile = 64;

/// Copies the four bytes at `s` to `d` (of which the caller uses three).
inline void Move3Via4(std::uint8_t* d, const std::uint8_t* s) {
  std::uint32_t v = 0;
  std::memcpy(&v, s, 4);
  std::memcpy(d, &v, 4);
}
}  // namespace

void Workbench::method1Click() {
  // Source is the graphic itself, not the bitmap accessor (a picture holding nothing gives
  // an empty source), in 24-bit format. Only reading it, a 24-bit bitmap serves as it is;
  // anything else is copied and converted.
  TBitmap converted;
  const auto* shown = dynamic_cast<const TBitmap*>(picture.Graphic());
  if (!shown && picture.Graphic()) {
    converted = platform::GraphicToBitmap(*picture.Graphic());
    shown = &converted;
  }
  const TBitmap& source = shown ? As24Bit(*shown, converted) : converted;
  const int w = PictureWidth(), h = PictureHeight();
  // A new bitmap would be white; the loop below writes every one of its pixels, so it is
  // not filled first.
  TBitmap target = TBitmap::ForOverwrite(h, w, TPixelFormat::pf24bit);

  StartTick = platform::GetTickCount();
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) target.SetPixel(h - 1 - y, x, source.GetPixel(x, y));
  StopTick = platform::GetTickCount();
  caption = "执行时间为：" + platform::IntToStr(static_cast<std::int32_t>(StopTick - StartTick)) + "毫秒";

  picture.SetBitmap(std::move(target));
  PictureChanged();
}

void Workbench::method2Click() {
  TBitmap& bmp = picture.Bitmap();
  bmp.SetPixelFormat(TPixelFormat::pf24bit);
  TurnByScanLines(bmp);
  PictureChanged();
}

void Workbench::method3Click() {
  TBitmap& bmp = picture.Bitmap();
  bmp.SetPixelFormat(TPixelFormat::pf24bit);
  TurnByDIBits(bmp);
  PictureChanged();
}

void Workbench::TurnByScanLines(TBitmap& bmp) {
  const int h = bmp.Height(), w = bmp.Width();
  // The turned picture is built in one block of W rows of H pixels, the new bitmap's own
  // rows: destination row i, column y holds source pixel (W − 1 − i, y). The source stays
  // untouched until the block is complete, so a failed allocation leaves it unturned.
  // Every pixel of the new bitmap is written below, so it is not filled white first.
  TBitmap turned = TBitmap::ForOverwrite(h, w, TPixelFormat::pf24bit);
  if (h > 0 && w > 0) {
    const std::uint8_t* src = bmp.Bits();
    const std::size_t src_row = bmp.RowBytes();
    std::uint8_t* dst = turned.Bits();
    const std::size_t dst_row = turned.RowBytes();
    // Bands of destination rows are independent; large pictures share them among threads.
    // Each band goes tile by tile.
    platform::ParallelRows(w, PixelCost(w, h, 3, 3), [&](int band0, int band1) {
      for (int i0 = band0; i0 < band1; i0 += kTile)
        for (int y0 = 0; y0 < h; y0 += kTile) {
          const int y1 = std::min(y0 + kTile, h);
          for (int i = i0; i < std::min(i0 + kTile, band1); ++i) {
            std::uint8_t* d = dst + std::size_t(i) * dst_row + std::size_t(y0) * 3;
            const std::uint8_t* s = src + std::size_t(y0) * src_row + std::size_t(w - 1 - i) * 3;
            // Four bytes moved at a time: the fourth lands on the next pixel of the row,
            // which is written after it. The last pixel of a tile's row is moved byte by
            // byte, and so is the source's last column (i = 0), whose four-byte read could
            // run past the block.
            int y = y0;
            if (i > 0)
              for (; y < y1 - 1; ++y, d += 3, s += src_row) Move3Via4(d, s);
            for (; y < y1; ++y, d += 3, s += src_row) {
              d[0] = s[0];
              d[1] = s[1];
              d[2] = s[2];
            }
          }
        }
    });
  }
  bmp = std::move(turned);
}

void Workbench::TurnByDIBits(TBitmap& bmp) {
  const int h = bmp.Height(), w = bmp.Width();
  // Block row d holds picture row H − 1 − d as W pixels of blue, green, red, reserved.
  const auto block = platform::GetDIBits32(bmp);
  // The bitmap takes its new size H × W in place, its memory reused where it suffices;
  // every pixel is written from the block below, so nothing is kept or filled first.
  bmp.SetSizeForOverwrite(h, w);
  if (h > 0 && w > 0) {
    std::uint8_t* dst = bmp.Bits();
    const std::size_t dst_row = bmp.RowBytes();
    const std::size_t block_row = std::size_t(w) * 4;
    // Destination pixel (k, r) takes block pixel (r, k), that is source pixel (r, H − 1 − k).
    platform::ParallelRows(w, PixelCost(w, h, 4, 3), [&](int band0, int band1) {
      for (int r0 = band0; r0 < band1; r0 += kTile)
        for (int k0 = 0; k0 < h; k0 += kTile) {
          const int k1 = std::min(k0 + kTile, h);
          for (int r = r0; r < std::min(r0 + kTile, band1); ++r) {
            std::uint8_t* p = dst + std::size_t(r) * dst_row + std::size_t(k0) * 3;
            const std::uint8_t* q = block.data() + std::size_t(k0) * block_row + std::size_t(r) * 4;
            // The reserved fourth byte stays behind: moved with the pixel, it is covered
            // by the next pixel of the row; the last pixel of a tile's row takes three bytes.
            int k = k0;
            for (; k < k1 - 1; ++k, p += 3, q += block_row) Move3Via4(p, q);
            for (; k < k1; ++k, p += 3, q += block_row) {
              p[0] = q[0];
              p[1] = q[1];
              p[2] = q[2];
            }
          }
        }
    });
  }
}

}  // namespace workbench
