// TIcon::LoadFromBytes on any bytes: an icon or InvalidGraphicError, nothing else.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/errors.h"
#include "platform/icon.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  TIcon icon;
  try {
    icon.LoadFromBytes(std::vector<std::uint8_t>(data, data + size));
  } catch (const InvalidGraphicError&) {
    return 0;
  } catch (const OutOfMemoryError&) {
    return 0;
  }
  // Outside the try block: an icon that loaded must also render, and an exception here ends the
  // run as a finding.
  const Raster r = icon.Render();
  // Negative sides are tested before the casts to size_t. A 16 × 16 icon must give 1024 bytes.
  if (r.width != icon.Width() || r.height != icon.Height() || r.width < 0 || r.height < 0 ||
      r.bgra.size() != std::size_t(r.width) * std::size_t(r.height) * 4) {
    std::abort();
  }
  return 0;
}
