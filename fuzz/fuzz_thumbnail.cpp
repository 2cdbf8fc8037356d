// Thumbrack's thumbnail loading on any file contents: the first byte picks the file's
// kind (".bmp", ".Jpg" for the JPEG way, ".jpg", ".ico", ".wmf" through the picture
// loader), the rest is the file. A thumbnail or the platform's error, nothing else; a
// thumbnail keeps the picture's size for its caption and reduces each side to at most 98,
// except a metafile's, which is drawn at 98 × 98 whatever its size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browser/core/thumbnail.h"
#include "platform/byte_order.h"
#include "platform/errors.h"
#include "platform/jpeg.h"

namespace {

using platform::GetLeI32;

const char* const kExtensions[] = {".bmp", ".Jpg", ".jpg", ".ico", ".wmf"};

// Legal pictures of many millions of pixels only cost time here (see fuzz_bmp, fuzz_jpeg);
// metafiles are drawn at the thumbnail's size whatever they claim.
bool Huge(int kind, const std::uint8_t* data, std::size_t size) {
  constexpr std::int64_t kLimit = std::int64_t(1) << 22;
  try {
    switch (kind) {
      case 0: {
        if (size < 34 || GetLeI32(data + 14) < 40) return false;
        const std::int64_t w = GetLeI32(data + 18), h = GetLeI32(data + 22);
        return (w < 0 ? -w : w) * (h < 0 ? -h : h) > kLimit;
      }
      case 1:
      case 2: {
        const platform::JpegHeader hd = platform::ReadJpegHeader({data, size});
        return std::int64_t(hd.width) * hd.height > kLimit;
      }
      default:
        return false;
    }
  } catch (const platform::Error&) {
    return false;
  }
}

std::string PathFor(int kind) {
  static const std::string base = [] {
    std::error_code ec;
    const std::filesystem::path shm = "/dev/shm";
    const std::filesystem::path dir =
        std::filesystem::is_directory(shm, ec) ? shm : std::filesystem::temp_directory_path();
    return (dir / ("fuzz_thumbnail." + std::to_string(::getpid()))).string();
  }();
  return base + kExtensions[kind];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int kind = data[0] % 5;
  ++data;
  --size;
  if (Huge(kind, data, size)) return 0;
  const std::string path = PathFor(kind);
  {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    if (std::fclose(f) != 0) std::abort();
  }
  try {
    const browser::ThumbnailData t = browser::LoadThumbnail(path);
    const platform::Raster& r = t.pixels;
    if (t.width < 0 || t.height < 0) std::abort();
    const bool metafile = kind == 4;
    const int side = browser::kThumbSide;
    if (t.width == 0 || t.height == 0) {
      if (!r.bgra.empty()) std::abort();
    } else if (r.width != (metafile ? side : std::min(t.width, side)) ||
               r.height != (metafile ? side : std::min(t.height, side)) ||
               r.bgra.size() != std::size_t(r.width) * std::size_t(r.height) * 4) {
      std::abort();
    }
  } catch (const platform::Error&) {
  }
  std::remove(path.c_str());
  return 0;
}
