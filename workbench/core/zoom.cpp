// Shrinking and enlarging. The new size compounds on the control's current size, but the
// pixels are always one area-averaging stretch of LoadedBitmap, so repeated zooms never
// resample a resampled picture.
#include <utility>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "workbench/core/workbench.h"

namespace workbench {

using platform::TBitmap;
using platform::TPixelFormat;

void Workbench::ZoomInClick() { ZoomFromLoaded(0.9L, 0.9L); }

void Workbench::ZoomOutClick() { ZoomFromLoaded(1.1L, 1.1L); }

void Workbench::ZoomFromLoaded(long double factor_x, long double factor_y) {
  DoubleBuffered = true;
  if (hooks.double_buffered) hooks.double_buffered();

  // The extended product truncated: with 0.9 and 1.1 this is (9·w) div 10 and (11·w) div 10.
  const int w = static_cast<int>(platform::Trunc(factor_x * static_cast<long double>(image1.width)));
  const int h = static_cast<int>(platform::Trunc(factor_y * static_cast<long double>(image1.height)));

  // The result ends in 24-bit format; drawing straight into a 24-bit bitmap gives the same
  // pixels as drawing into the display format and converting, without the extra pass.
  TBitmap bmp(w, h, TPixelFormat::pf24bit);  // white where nothing is drawn
  platform::StretchBltHalftone(bmp, platform::TRect{0, 0, bmp.Width(), bmp.Height()}, LoadedBitmap,
                               platform::TRect{0, 0, LoadedBitmap.Width(), LoadedBitmap.Height()});
  picture.SetBitmap(std::move(bmp));
  PictureChanged();
}

}  // namespace workbench
