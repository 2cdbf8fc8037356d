// Translation by (30, 40) and the crop to the window (40, 40)–(250, 150). Both take the
// control's size as their frame, so without a picture they give an empty one.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/bitmap.h"
#include "platform/parallel.h"
#include "workbench/core/pixel_rows.h"
#include "workbench/core/workbench.h"

namespace workbench {

using platform::TBitmap;
using platform::TPixelFormat;

namespace {
constexpr int kShiftX = 30;
constexpr int kShiftY = 40;
constexpr platform::TRect kCropWindow{40, 40, 250, 150};
}  // namespace

void Workbench::N14Click() {
  const int w = image1.width, h = image1.height;
  // The frame is W × H on white; the picture, drawn at (0, 0) at its own size, shows
  // through only where it lies inside the frame. Pixel (x, y) of the result is frame pixel
  // (x − 30, y − 40), white where that falls outside. Each row of the result is written
  // whole here, white and picture alike, so it is not filled white first.
  TBitmap result = TBitmap::ForOverwrite(w, h, TPixelFormat::pf24bit);
  const auto* shown = dynamic_cast<const TBitmap*>(picture.Graphic());
  TBitmap holder;
  const TBitmap* src = shown && !shown->Empty() ? &As24Bit(*shown, holder) : nullptr;
  const int columns = src ? std::clamp(std::min(w - kShiftX, src->Width()), 0, w) : 0;
  const int rows = src ? std::min(h - kShiftY, src->Height()) : 0;
  const std::size_t row_bytes = std::size_t(w) * 3;
  const std::size_t left = std::min<std::size_t>(std::size_t(kShiftX) * 3, row_bytes);
  const std::size_t copied = std::size_t(columns) * 3;
  if (!result.Empty())
    platform::ParallelRows(h, PixelCost(w, h, 3, 3), [&](int y0, int y1) {
      for (int y = y0; y < y1; ++y) {
        std::uint8_t* d = RowOf(result, y);
        const int sy = y - kShiftY;
        if (sy < 0 || sy >= rows || columns == 0) {
          std::memset(d, 0xFF, row_bytes);
          continue;
        }
        std::memset(d, 0xFF, left);
        std::memcpy(d + left, RowOf(*src, sy), copied);
        std::memset(d + left + copied, 0xFF, row_bytes - left - copied);
      }
    });
  picture.SetBitmap(std::move(result));
  PictureChanged();
}

void Workbench::cutClick() {
  const int w = image1.width, h = image1.height;
  TBitmap kept;
  std::swap(kept, picture.Bitmap());
  picture.Clear();
  // A new picture of the control's size, in the default format, all white; the kept
  // picture shows through the window shifted by (40, 40). Where the kept picture has no
  // pixel (no picture at all) the window stays white.
  TBitmap& fresh = picture.Bitmap();
  fresh.SetSize(w, h);
  fresh.BitBlt(kCropWindow.left, kCropWindow.top, w, h, kept, 0, 0, &kCropWindow);
  PictureChanged();
}

}  // namespace workbench
