// The wave ("图象的波浪效果"): destination (x, y) shows source
// (x + M·sin(y / B), y + M·sin(x / A)), rounded halves to even, wrapped at the window's
// outer size (not the picture's), black where the wrapped position misses the picture.
//
// Colours are copied one pixel at a time through the canvas get and set, so the picture
// keeps its own format (a paletted picture stores the nearest colour of its palette).
// Every destination pixel is written once from the unchanged source, so the rows can be
// spread over threads; rows never share bytes, whatever the format.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "platform/parallel.h"
#include "workbench/core/workbench.h"

namespace workbench {

namespace {

using LD = long double;

/// Wraps a displaced index onto 0 .. size − 1: from below onto the far edge (−1 becomes
/// size − 2), from above by the remainder. `size` is at least 1.
std::int64_t WrapAt(std::int64_t v, std::int64_t size) {
  if (v < 0) return (size - 1) - ((-v) % size);
  if (v >= size) return v % size;
  return v;
}

}  // namespace

void Workbench::WrapClick() {
  if (picture.Bitmap().Empty()) {
    AskForPicture();
    return;
  }
  WaveBitmap(2, 6, 2);
}

void Workbench::WaveBitmap(int a, int b, int m) {
  if (b == 0 || a == 0) return;
  // The destination is the picture as it stands (its size, format and palette); the
  // picture itself serves as the working source, which nothing changes while the loops
  // read it. Every pixel of the destination is written below, so in a format of whole
  // bytes per pixel it takes only the picture's size, format and palette, not its pixels;
  // in the sub-byte formats it is a copy, which keeps the spare bits of each row's last
  // byte as the picture has them.
  const platform::TBitmap& source = picture.Bitmap();
  platform::TBitmap target;
  if (platform::BitsPerPixel(source.PixelFormat()) >= 8) {
    target = platform::TBitmap::ForOverwrite(source.Width(), source.Height(), source.PixelFormat());
    target.SetPalette(source.Palette());
  } else {
    target = source;
  }
  StartTick = platform::GetTickCount();
  const int w = source.Width();
  const int h = source.Height();
  // The window cannot be smaller than a pixel; guard the remainders all the same.
  const std::int64_t fw = std::max(form_width, 1);
  const std::int64_t fh = std::max(form_height, 1);

  // M·sin(y / B) depends on the row only and M·sin(x / A) on the column only; each is kept
  // in extended precision and added to the whole-number index before rounding, exactly as
  // the per-pixel expression x + M·sin(y / B) is evaluated.
  std::vector<LD> column_shift(std::size_t(std::max(h, 0)));
  std::vector<LD> row_shift(std::size_t(std::max(w, 0)));
  for (int y = 0; y < h; ++y) column_shift[std::size_t(y)] = static_cast<LD>(m) * sinl(static_cast<LD>(y) / b);
  for (int x = 0; x < w; ++x) row_shift[std::size_t(x)] = static_cast<LD>(m) * sinl(static_cast<LD>(x) / a);

  // Rows are independent (sub-byte rows share no bytes); a pixel read and one written each.
  const std::uint64_t cost = std::uint64_t(std::max(w, 0)) * std::uint64_t(std::max(h, 0)) * 6;
  platform::ParallelRows(h, cost, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const LD shift_x = column_shift[std::size_t(y)];
      for (int x = 0; x < w; ++x) {
        const std::int64_t sx = WrapAt(platform::Round(static_cast<LD>(x) + shift_x), fw);
        const std::int64_t sy = WrapAt(platform::Round(static_cast<LD>(y) + row_shift[std::size_t(x)]), fh);
        // Outside the source the read gives the invalid colour, which the write stores as
        // black.
        const platform::TColor c = sx < w && sy < h ? source.GetPixel(int(sx), int(sy)) : platform::clInvalid;
        target.SetPixel(x, y, c);
      }
    }
  });

  picture.SetBitmap(std::move(target));
  PictureChanged();
  StopTick = platform::GetTickCount();
  status_text = "   完成时间为:" + platform::IntToStr(static_cast<std::int32_t>(StopTick - StartTick)) + "毫秒";
}

}  // namespace workbench
