#pragma once
/// Fixtures for the workbench's tests: small pictures built in code whose pixels tell
/// where they came from.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/bitmap.h"
#include "platform/parallel.h"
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

/// How many pixels of `out` differ from `expected(x, y)`.
template <class F>
int Mismatches(const platform::TBitmap& out, F expected) {
  int n = 0;
  for (int y = 0; y < out.Height(); ++y)
    for (int x = 0; x < out.Width(); ++x) n += out.GetPixel(x, y) != expected(x, y);
  return n;
}

/// A test with a fresh folder of its own, removed afterwards.
class WithScratchFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("warpkit-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" + info->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path File(const std::string& name) const { return dir_ / name; }

  std::filesystem::path dir_;
};

/// A picture of random colours (24-bit).
inline platform::TBitmap RandomPicture(std::mt19937& rng, int w, int h) {
  platform::TBitmap b(w, h, platform::TPixelFormat::pf24bit);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, platform::RGB(byte(rng), byte(rng), byte(rng)));
  return b;
}

/// The first position where two bitmaps show different colours, or "" when none does.
inline std::string FirstDifference(const platform::TBitmap& got, const platform::TBitmap& want) {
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
  explicit ThreadLimit(int n) : scope_(n, platform::SmallWork::kShared) {}

 private:
  platform::WorkerThreadsScope scope_;
};

}  // namespace workbench::testing
