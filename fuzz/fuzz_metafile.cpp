// TMetafile::LoadFromBytes on any bytes: a metafile or InvalidGraphicError, nothing else.
// A metafile that loaded is drawn as a thumbnail (98 × 98) and as a part of a viewer
// (cut from its natural size); each gives exactly the pixels asked for, opaque. The
// records are played with a GUI application's fonts, so text is drawn too. Its probe,
// given the file's head, never calls a file that loads refused.
#include <QGuiApplication>
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "platform/errors.h"
#include "platform/metafile.h"

namespace {

void CheckRaster(const platform::Raster& r, int width, int height) {
  if (r.width != width || r.height != height || r.bgra.size() != std::size_t(width) * std::size_t(height) * 4)
    std::abort();
  for (std::size_t i = 3; i < r.bgra.size(); i += 4)
    if (r.bgra[i] != 255) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace platform;
  const std::span<const std::uint8_t> head(data, std::min(size, kProbeHeadBytes));
  const DecodeProbe probe = ProbeMetafile(head, size, 98, 98);
  TMetafile mf;
  try {
    mf.LoadFromBytes(std::vector<std::uint8_t>(data, data + size));
  } catch (const InvalidGraphicError&) {
    if (probe.verdict == DecodeProbe::Verdict::Decodes) std::abort();
    return 0;
  }
  if (probe.verdict == DecodeProbe::Verdict::Refused || probe.memory_bytes < std::uint64_t(size)) std::abort();
  if (mf.Width() < 0 || mf.Height() < 0) std::abort();
  if (mf.Empty()) {
    if (!mf.RenderAt(98, 98).bgra.empty()) std::abort();
    return 0;
  }
  const metafile::Fonts* fonts = metafile::ApplicationFonts();
  CheckRaster(mf.RenderAt(98, 98, fonts), 98, 98);
  // What a 64 × 48 viewer shows of the natural size, from its middle.
  const int left = mf.Width() / 2, top = mf.Height() / 2;
  const int cols = std::min(64, mf.Width() - left), rows = std::min(48, mf.Height() - top);
  CheckRaster(mf.RenderPart(mf.Width(), mf.Height(), left, top, 64, 48, fonts), cols, rows);
  return 0;
}
