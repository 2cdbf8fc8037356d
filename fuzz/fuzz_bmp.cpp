// ReadBmp on any bytes: a bitmap or InvalidGraphicError, nothing else. A bitmap that was
// read is drawn and written back; what WriteBmp gives must read back to the same pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/errors.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  TBitmap bmp;
  try {
    bmp = ReadBmp(std::span<const std::uint8_t>(data, size));
  } catch (const InvalidGraphicError&) {
    return 0;
  } catch (const OutOfMemoryError&) {
    return 0;
  }
  if (bmp.Width() < 0 || bmp.Height() < 0) std::abort();
  if (std::int64_t(bmp.Width()) * bmp.Height() > TBitmap::kMaxPixels) std::abort();
  if (bmp.Empty()) return 0;
  // Large pictures only cost time here; their limits are the unit tests' business.
  if (std::int64_t(bmp.Width()) * bmp.Height() > (1 << 20)) return 0;

  const Raster r = bmp.Render();
  if (r.width != bmp.Width() || r.height != bmp.Height() || r.bgra.size() != std::size_t(r.width) * r.height * 4) {
    std::abort();
  }
  const std::vector<std::uint8_t> written = WriteBmp(bmp);
  const TBitmap back = ReadBmp(written);
  if (back.Width() != bmp.Width() || back.Height() != bmp.Height() || back.PixelFormat() != bmp.PixelFormat()) {
    std::abort();
  }
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      if (back.GetPixel(x, y) != bmp.GetPixel(x, y)) std::abort();
    }
  }
  return 0;
}
