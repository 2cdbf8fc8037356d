// TMetafile::LoadFromBytes on any bytes: a metafile or InvalidGraphicError, nothing else.
// A metafile that loaded is drawn when its surface is of a sensible size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/errors.h"
#include "platform/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  TMetafile mf;
  try {
    mf.LoadFromBytes(std::vector<std::uint8_t>(data, data + size));
  } catch (const InvalidGraphicError&) {
    return 0;
  }
  if (mf.Width() < 0 || mf.Height() < 0) std::abort();
  if (std::int64_t(mf.Width()) * mf.Height() > (1 << 22)) return 0;
  try {
    const Raster r = mf.Render();
    if (mf.Empty()) {
      if (!r.bgra.empty()) std::abort();
    } else if (r.width != mf.Width() || r.height != mf.Height() ||
               r.bgra.size() != std::size_t(r.width) * std::size_t(r.height) * 4) {
      std::abort();
    }
  } catch (const OutOfMemoryError&) {
  }
  return 0;
}
