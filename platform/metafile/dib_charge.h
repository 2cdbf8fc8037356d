#pragma once
/// The decoding of a record's bitmap, charged to the drawing-work budget whatever happens
/// to the result: both players decode every DIB through ChargedDib.
#include <QImage>
#include <cstdint>

#include "platform/limits.h"
#include "platform/metafile/device_context.h"

namespace platform::metafile {

/// Decodes a bitmap of `pixels` pixels with `decode` and hands it to `use` (which draws
/// it or stores it as a brush), with its decoding charged kMetafileWorkPerBitmapPixel a
/// pixel. A bitmap whose decoding would pass the work budget is not decoded: the budget
/// is spent and the drawing ends there. The device context charges the pixels of a
/// bitmap it draws or keeps; whatever it leaves uncharged (a bitmap it does not draw,
/// inside a path, or one that did not decode) is charged here, so that no record can
/// decode bitmaps for nothing.
template <class Decode, class Use>
void ChargedDib(DeviceContext& dc, std::int64_t pixels, Decode&& decode, Use&& use) {
  const std::int64_t units = pixels * kMetafileWorkPerBitmapPixel;
  if (dc.Work() + units > kMaxMetafilePixelWork) {
    dc.Spend(units);
    return;
  }
  const std::int64_t before = dc.Work();
  use(decode());
  if (dc.Work() - before < units) dc.Spend(units);
}

}  // namespace platform::metafile
