#pragma once
/// Small pictures built in code whose pixels tell where they came from, and comparisons
/// that say where two pictures differ. Test support only.
#include <filesystem>
#include <random>
#include <string>

#include "platform/bitmap.h"
#include "platform/parallel.h"

namespace platform::test_support {

/// Every pixel format a bitmap can have.
inline constexpr TPixelFormat kEveryPixelFormat[] = {
    TPixelFormat::pf1bit,  TPixelFormat::pf4bit,  TPixelFormat::pf8bit,  TPixelFormat::pf15bit,
    TPixelFormat::pf16bit, TPixelFormat::pf24bit, TPixelFormat::pf32bit, TPixelFormat::pfDevice};

/// The colour that marks source pixel (x, y): red and green carry the low bits of x and
/// y, blue the high bits, so every pixel of a picture up to 4096 × 4096 is distinct.
inline TColor Marker(int x, int y) { return RGB(x & 0xFF, y & 0xFF, ((x >> 8) & 0x0F) | (((y >> 8) & 0x0F) << 4)); }

/// A w × h picture of markers in the given format (paletted formats are not meant here).
inline TBitmap Pattern(int w, int h, TPixelFormat pf = TPixelFormat::pf24bit) {
  TBitmap b(w, h, pf);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, Marker(x, y));
  return b;
}

/// A w × h picture of one colour.
inline TBitmap Plain(int w, int h, TColor c, TPixelFormat pf = TPixelFormat::pf24bit) {
  TBitmap b(w, h, pf);
  b.FillRect(TRect{0, 0, w, h}, c);
  return b;
}

/// "W×H" of a bitmap, for readable failures.
inline std::string SizeOf(const TBitmap& b) { return std::to_string(b.Width()) + "x" + std::to_string(b.Height()); }

/// How many pixels of `out` differ from `expected(x, y)`.
template <class F>
int Mismatches(const TBitmap& out, F expected) {
  int n = 0;
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) n += out.GetPixel(x, y) != expected(x, y);
  return n;
}

/// A picture of random colours (24-bit).
inline TBitmap RandomPicture(std::mt19937& rng, int w, int h) {
  TBitmap b(w, h, TPixelFormat::pf24bit);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, RGB(byte(rng), byte(rng), byte(rng)));
  return b;
}

/// The first position where two bitmaps show different colours, or "" when none does.
inline std::string FirstDifference(const TBitmap& got, const TBitmap& want) {
  if (got.Width() != want.Width() || got.Height() != want.Height())
    return "size " + SizeOf(got) + " instead of " + SizeOf(want);
  for (int y = 0; y < got.Height(); ++y)
    for (int x = 0; x < got.Width(); ++x)
      if (got.GetPixel(x, y) != want.GetPixel(x, y))
        return "pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): " + std::to_string(got.GetPixel(x, y)) +
               " instead of " + std::to_string(want.GetPixel(x, y));
  return "";
}

/// The engine's thread count for one scope, small work shared out too, so that the small
/// pictures of the tests are split among that many threads.
class ThreadLimit {
 public:
  explicit ThreadLimit(int n) : scope_(n, SmallWork::kShared) {}

 private:
  WorkerThreadsScope scope_;
};

}  // namespace platform::test_support
