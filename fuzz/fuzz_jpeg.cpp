// The JPEG wrapper on any bytes: the header reader, the full decode through our memory
// source and error manager, a scaled decode and the JPEG graphic. Each gives a result or
// JpegError / OutOfMemoryError, nothing else, and the results agree with one another.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/errors.h"
#include "platform/jpeg.h"

namespace {
// Decoding a huge picture is legal but only costs time here.
constexpr std::int64_t kDecodePixels = std::int64_t(1) << 20;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  const std::span<const std::uint8_t> bytes(data, size);
  JpegHeader header;
  try {
    header = ReadJpegHeader(bytes);
  } catch (const JpegError&) {
    return 0;
  }
  if (header.width <= 0 || header.height <= 0 || header.components <= 0) std::abort();
  if (std::int64_t(header.width) * header.height > kDecodePixels) return 0;

  int warnings = -1;
  try {
    const TBitmap full = DecodeJpeg(bytes, {}, &warnings);
    if (full.Width() != header.width || full.Height() != header.height || warnings < 0) std::abort();
    const bool grey = header.color_space == JpegColorSpace::Grayscale;
    if (full.PixelFormat() != (grey ? TPixelFormat::pf8bit : TPixelFormat::pf24bit)) std::abort();
    if (grey && (full.Palette().empty() || full.Palette().size() > 236)) std::abort();
  } catch (const JpegError&) {
    return 0;
  } catch (const OutOfMemoryError&) {
    return 0;
  }

  // A scale picked from the data, so that every DCT scale gets its turn.
  const JpegDecodeOptions options{unsigned(size % 16) + 1, 8};
  int w = 0;
  int h = 0;
  JpegScaledSize(header, options, w, h);
  try {
    const TBitmap scaled = DecodeJpeg(bytes, options);
    if (scaled.Width() != w || scaled.Height() != h) std::abort();
  } catch (const JpegError&) {
  } catch (const OutOfMemoryError&) {
  }

  // The thumbnail scale: the smallest N/8 that still covers the asked size, else 1/1.
  const int min_side = int(size % 97) + 1;
  const JpegDecodeOptions thumb = JpegScaleForMinimum(header, min_side, min_side);
  JpegScaledSize(header, thumb, w, h);
  if (thumb.scale_num != thumb.scale_denom && (w < min_side || h < min_side)) std::abort();
  if (thumb.scale_denom == 8 && thumb.scale_num > 1) {
    int w1 = 0;
    int h1 = 0;
    JpegScaledSize(header, {thumb.scale_num - 1, 8}, w1, h1);
    if (w1 >= min_side && h1 >= min_side) std::abort();  // a smaller scale would have done
  }

  // The graphic decodes the same bytes again; small pictures only, for speed.
  if (std::int64_t(header.width) * header.height <= (1 << 16)) {
    TJPEGImage image;
    image.LoadFromBytes(std::vector<std::uint8_t>(data, data + size));
    if (image.Width() != header.width || image.Height() != header.height) std::abort();
    try {
      const Raster r = image.Render();
      if (r.width != header.width || r.height != header.height) std::abort();
    } catch (const JpegError&) {
    }
  }
  return 0;
}
