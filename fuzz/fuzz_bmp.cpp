// ReadBmp on any bytes: a bitmap or InvalidGraphicError, nothing else. A bitmap that was
// read is drawn, written back and made 24-bit; what WriteBmp gives must read back to the
// same pixels, and the 24-bit copy must show the same colours.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/bitmap.h"
#include "platform/bmp_codec.h"
#include "platform/byte_order.h"
#include "platform/errors.h"

namespace {

using platform::GetLeI32;

// An RLE picture of a few bytes may legally claim up to the pixel limit (the codes can skip
// and end early), and filling a quarter of a gigabyte only costs time here: such claims
// above 4 million pixels are skipped. Uncompressed claims go through, as the reader
// refuses them from the file's size before allocating.
bool HugeRle(const std::uint8_t* data, std::size_t size) {
  if (size < 34 || GetLeI32(data + 14) < 40) return false;
  const std::int64_t compression = GetLeI32(data + 30);
  if (compression != 1 && compression != 2) return false;
  const std::int64_t w = GetLeI32(data + 18);
  const std::int64_t h = GetLeI32(data + 22);
  return (w < 0 ? -w : w) * (h < 0 ? -h : h) > (std::int64_t(1) << 22);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  if (HugeRle(data, size)) return 0;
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
  // The workbench turns every picture it opens into a 24-bit one: each pixel keeps its colour.
  TBitmap rgb = bmp;
  rgb.SetPixelFormat(TPixelFormat::pf24bit);
  for (int y = 0; y < bmp.Height(); ++y) {
    for (int x = 0; x < bmp.Width(); ++x) {
      const TColor c = bmp.GetPixel(x, y);
      if (back.GetPixel(x, y) != c || rgb.GetPixel(x, y) != c) std::abort();
    }
  }
  return 0;
}
