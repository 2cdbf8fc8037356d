#pragma once
/// Fixtures for the workbench's tests: small pictures built in code whose pixels tell
/// where they came from.
#include <string>

#include "platform/bitmap.h"
#include "workbench/core/workbench.h"

namespace workbench::testing {

/// The colour that marks source pixel (x, y): red and green carry the low bits of x and
/// y, blue the high bits, so every pixel of a picture up to 4096 × 4096 is distinct.
inline platform::TColor Marker(int x, int y) {
  return platform::RGB(x & 0xFF, y & 0xFF, ((x >> 8) & 0x0F) | (((y >> 8) & 0x0F) << 4));
}

/// A w × h picture of markers in the given format (paletted formats are not meant here).
inline platform::TBitmap Pattern(int w, int h, platform::TPixelFormat pf = platform::TPixelFormat::pf24bit) {
  platform::TBitmap b(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, Marker(x, y));
  return b;
}

/// A w × h picture of one colour.
inline platform::TBitmap Plain(int w, int h, platform::TColor c,
                               platform::TPixelFormat pf = platform::TPixelFormat::pf24bit) {
  platform::TBitmap b(w, h, pf);
  b.FillRect(platform::TRect{0, 0, w, h}, c);
  return b;
}

/// A workbench whose picture and LoadedBitmap are `bmp`, placed as the open command
/// places it.
inline void Open(Workbench& wb, const platform::TBitmap& bmp) {
  wb.picture.SetBitmap(bmp);
  wb.PictureChanged();
  wb.N19Click(OpenAnswer{});  // cancelled: copies the picture into LoadedBitmap, centres
}

/// "W×H" of a bitmap, for readable failures.
inline std::string SizeOf(const platform::TBitmap& b) {
  return std::to_string(b.Width()) + "x" + std::to_string(b.Height());
}

}  // namespace workbench::testing
