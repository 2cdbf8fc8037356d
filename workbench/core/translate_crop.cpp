// Translation by (30, 40) and the crop to the window (40, 40)–(250, 150). Both take the
// control's size as their frame, so without a picture they give an empty one.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/bitmap.h"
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
  // (x − 30, y − 40), white where that falls outside.
  TBitmap result(w, h, TPixelFormat::pf24bit);
  const auto* shown = dynamic_cast<const TBitmap*>(picture.Graphic());
  if (shown && !shown->Empty()) {
    TBitmap holder;
    const TBitmap& src = As24Bit(*shown, holder);
    const int columns = std::min(w - kShiftX, src.Width());
    const int rows = std::min(h - kShiftY, src.Height());
    if (columns > 0)
      ParallelChunks(rows, kRowGrain, RowThreads(w, h), [&](int y0, int y1) {
        for (int sy = y0; sy < y1; ++sy)
          std::memcpy(RowOf(result, sy + kShiftY) + std::size_t(kShiftX) * 3, RowOf(src, sy),
                      std::size_t(columns) * 3);
      });
  }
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
