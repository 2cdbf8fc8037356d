// The far view: every row scaled horizontally to a width that grows linearly from the
// top width towards the bottom width, centred on a black ground.
//
//   source ┌────┐       result ██▛▀▀▜██   (top row TW wide, bottom row nearly BW wide)
//          │    │              █▌    ▐█
//          └────┘              ▙▄▄▄▄▄▄▟
#include <cstdint>
#include <utility>

#include "platform/bitmap.h"
#include "platform/helpers.h"
#include "platform/parallel.h"
#include "workbench/core/workbench.h"

namespace workbench {

using platform::TBitmap;

void Workbench::TiltBitmap(const TBitmap& source, TBitmap& target, int top_width, int bottom_width) {
  const int w = source.Width(), h = source.Height();
  const int dw = bottom_width >= top_width ? bottom_width : top_width;
  target.SetPixelFormat(source.PixelFormat());
  target.SetSize(dw, h);
  target.FillRect(platform::TRect{0, 0, dw, h}, platform::clBlack);
  if (h <= 0) return;

  // The step is stored as a double; the product and the sum are then taken in extended
  // precision and truncated without another rounding, so for H = 14 row 7 is 449 wide:
  // the double step lies just below 300 / 14.
  const double step = static_cast<double>(static_cast<long double>(bottom_width - top_width) / h);
  // Rows are independent (row y is written only from source row y), so large pictures
  // share them among threads; each row is computed the same way whichever thread runs it,
  // and each row's stretch runs on the thread of its band. The cost: each source row
  // read, each target row written (at most the wider side).
  const std::uint64_t cost = std::uint64_t(w + dw) * 3 * std::uint64_t(h);
  platform::ParallelRows(h, cost, [&](int begin, int end) {
    for (int y = begin; y < end; ++y) {
      const int d =
          static_cast<int>(platform::Trunc(static_cast<long double>(y) * static_cast<long double>(step) + top_width));
      const int left = (dw - d) / 2;
      platform::StretchBltHalftone(target, platform::TRect{left, y, left + d, y + 1}, source,
                                   platform::TRect{0, y, w, y + 1});
    }
  });
}

void Workbench::TiltClick() {
  if (picture.Bitmap().Empty()) {
    AskForPicture();
    return;
  }
  // The picture itself is the source: nothing changes it while the far view reads it.
  const TBitmap& source = picture.Bitmap();
  TBitmap target;
  TiltBitmap(source, target, 300, 600);
  picture.SetBitmap(std::move(target));
  PictureChanged();
}

}  // namespace workbench
