#include "browser/core/grid_layout.h"

#include "platform/helpers.h"

namespace browser {

FramePosition NextFramePosition(int n, FramePosition previous) {
  if (n <= 1) return {10, 10};
  if (n <= 6) return {previous.left + 110, previous.top};
  // The row test divides in floating point and truncates, as the grid always has.
  const int h = int(platform::Trunc(static_cast<long double>(n) / 6.0L));
  if (n % (6 * h) == 1) return {10, h == 1 ? h * 110 + 20 : h * 120 + 10};
  return {previous.left + 110, previous.top};
}

}  // namespace browser
