// The three mirrors. Each works on the picture's pixels in 24-bit form and moves whole
// pixels (three bytes, blue, green, red, in their order).
//
//   source AB   horizontal  AB|BA   vertical  AB   symmetric  DC
//          CD               CD|DC             CD              BA
//                                             --
//                                             CD
//                                             AB
#include <bit>
#include <climits>
#include <cstring>
#include <utility>

#include "platform/bitmap.h"
#include "platform/errors.h"
#include "platform/parallel.h"
#include "workbench/core/pixel_rows.h"
#include "workbench/core/workbench.h"

namespace workbench {

using platform::TBitmap;
using platform::TPixelFormat;

namespace {
int Doubled(int n) {
  if (n > INT_MAX / 2) throw platform::OutOfMemoryError("Out of memory: a mirrored picture would be too large");
  return 2 * n;
}
}  // namespace

void Workbench::MirrorSideBySide(TBitmap& bmp) {
  TBitmap holder;
  const TBitmap& plain = As24Bit(bmp, holder);
  const int w = plain.Width(), h = plain.Height();
  // The result bitmap is given no format, so it has the display format; the plain copy is
  // drawn at (0, 0) and its mirror image at (W, 0), converted into that format.
  TBitmap result = TBitmap::ForOverwrite(Doubled(w), h, TPixelFormat::pfDevice);  // every pixel written below
  if (w > 0) {
    platform::ParallelRows(h, PixelCost(w, h, 3, 8), [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        const std::uint8_t* s = RowOf(plain, y);
        std::uint8_t* left = RowOf(result, y);
        std::uint8_t* right = left + std::size_t(w) * 8;
        // Four bytes read at a time, the fourth (the next pixel's blue) cleared; the last
        // pixel of the row byte by byte, as it may end the block.
        int x = 0;
        for (; x < w - 1; ++x, s += 3, left += 4) {
          right -= 4;
          std::uint32_t v = 0;
          std::memcpy(&v, s, 4);
          v = std::endian::native == std::endian::little ? v & 0x00FFFFFFu : v & 0xFFFFFF00u;
          std::memcpy(left, &v, 4);
          std::memcpy(right, &v, 4);
        }
        for (; x < w; ++x, s += 3, left += 4) {
          right -= 4;
          left[0] = right[0] = s[0];
          left[1] = right[1] = s[1];
          left[2] = right[2] = s[2];
          left[3] = right[3] = 0;
        }
      }
    });
  }
  bmp = std::move(result);
}

void Workbench::N8Click() {
  MirrorSideBySide(picture.Bitmap());
  PictureChanged();
}

void Workbench::N9Click() {
  {
    TBitmap holder;
    const TBitmap& plain = As24Bit(picture.Bitmap(), holder);
    const int w = plain.Width(), h = plain.Height();
    // The plain copy above, its rows in reverse order below; every row is written whole.
    TBitmap result = TBitmap::ForOverwrite(w, Doubled(h), TPixelFormat::pf24bit);
    if (w > 0) {
      const std::size_t bytes = std::size_t(w) * 3;
      platform::ParallelRows(h, PixelCost(w, h, 3, 6), [&](int y0, int y1) {
        for (int y = y0; y < y1; ++y) {
          std::memcpy(RowOf(result, y), RowOf(plain, y), bytes);
          std::memcpy(RowOf(result, 2 * h - 1 - y), RowOf(plain, y), bytes);
        }
      });
    }
    picture.SetBitmap(std::move(result));
  }
  PictureChanged();

  // Centred when the picture fits the window's outer size, otherwise 20 from the edge.
  const int pw = PictureWidth(), ph = PictureHeight();
  image1.top = form_height - ph > 0 ? form_height / 2 - ph / 2 : 20;
  image1.left = form_width - pw > 0 ? form_width / 2 - pw / 2 : 20;
}

void Workbench::N10Click() {
  // A half turn in place: pixel (x, y) and pixel (W − 1 − x, H − 1 − y) trade places.
  TBitmap& bmp = picture.Bitmap();
  bmp.SetPixelFormat(TPixelFormat::pf24bit);
  const int w = bmp.Width(), h = bmp.Height();
  if (w > 0) {
    auto swap_pixel = [](std::uint8_t* a, std::uint8_t* b) {
      for (int k = 0; k < 3; ++k) std::swap(a[k], b[k]);
    };
    platform::ParallelRows(h / 2, PixelCost(w, h, 3, 3), [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        std::uint8_t* top = RowOf(bmp, y);
        std::uint8_t* bottom = RowOf(bmp, h - 1 - y) + std::size_t(w) * 3;
        for (int x = 0; x < w; ++x, top += 3) {
          bottom -= 3;
          swap_pixel(top, bottom);
        }
      }
    });
    if (h % 2 == 1) {
      std::uint8_t* row = RowOf(bmp, h / 2);
      for (int x = 0; x < w / 2; ++x) swap_pixel(row + std::size_t(x) * 3, row + std::size_t(w - 1 - x) * 3);
    }
  }
  PictureChanged();
}

}  // namespace workbench
