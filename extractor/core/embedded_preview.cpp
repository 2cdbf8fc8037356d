#include "extractor/core/embedded_preview.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/file_io.h"
#include "platform/jpeg.h"

namespace extractor {

namespace {

constexpr std::uint64_t kMarkerOffset = 20;
constexpr std::uint64_t kCopyOffset = 24;
constexpr unsigned kMinSegmentLength = 1024;
constexpr std::size_t kWindowFirst = 300;
constexpr std::size_t kWindowLast = 699;
constexpr std::size_t kSwapMarkOffset = 57;

}  // namespace

std::optional<platform::TBitmap> ExtractEmbeddedPreview(const std::filesystem::path& path) {
  std::vector<std::uint8_t> copy;
  {
    const platform::InputFile file(path, platform::InputFile::Lock::Exclusive);

    std::uint8_t head[4];
    if (file.ReadAt(head, sizeof head, kMarkerOffset) < sizeof head) return std::nullopt;
    if (head[0] != 0xFF || head[1] != 0xED) return std::nullopt;
    const unsigned length = unsigned(head[2]) << 8 | head[3];
    if (length < kMinSegmentLength) return std::nullopt;

    copy.resize(length);
    if (file.ReadAt(copy.data(), copy.size(), kCopyOffset) < copy.size()) {
      throw platform::StreamReadError("Stream read error: \"" + path.string() + "\" ends inside its APP13 segment");
    }
  }  // the file is closed before decoding; the copy holds all that is needed

  // copy[700] exists because L >= 1024, so the pair test at 699 stays inside the copy.
  std::size_t i = kWindowFirst;
  while (i <= kWindowLast && !(copy[i] == 0xFF && copy[i + 1] == 0xD8)) ++i;
  if (i > kWindowLast) return std::nullopt;
  const std::size_t start = i;

  const bool swap = copy[start + kSwapMarkOffset] == 0x34 && copy[start + kSwapMarkOffset + 1] == 0x2E;

  // The JPEG graphic takes the bytes from S to the end of the copy (the copy's buffer
  // moves into it) and reads the header. The picture is decoded once, straight into the
  // result, rather than into the graphic's own cache and then copied: a small preview
  // whose frame claims 16384 x 16384 thus costs one picture's memory, not two.
  copy.erase(copy.begin(), copy.begin() + std::ptrdiff_t(start));
  platform::TJPEGImage jpeg;
  jpeg.LoadFromBytes(std::move(copy));
  std::optional<platform::TBitmap> result = platform::DecodeJpeg(jpeg.Data());
  if (swap) SwapRedAndBlue(*result);
  return result;
}

void SwapRedAndBlue(platform::TBitmap& bitmap) {
  if (bitmap.PixelFormat() != platform::TPixelFormat::pf24bit || bitmap.Empty()) return;
  const int width = bitmap.Width();
  for (int y = bitmap.Height() - 1; y >= 0; --y) {
    std::uint8_t* row = bitmap.ScanLine(y);
    for (int x = 0; x < width; ++x) std::swap(row[3 * x], row[3 * x + 2]);
  }
}

}  // namespace extractor
