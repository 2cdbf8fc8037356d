// Both of Nailgrab's searches on any file contents: ExtractEmbeddedPreview (the fixed
// place) and FindPhotoshopThumbnail (the marker walk, the image resources, the thumbnail's
// header), whose find is decoded too. They read a path, so each input is put in an
// anonymous in-memory file reached through /proc/self/fd. A preview, nothing, or the
// platform's error; nothing else.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "extractor/core/embedded_preview.h"
#include "extractor/core/photoshop_thumbnail.h"
#include "platform/errors.h"
#include "platform/jpeg.h"

namespace {

int InputFile() {
  static const int fd = [] {
    const int f = ::memfd_create("fuzz_preview", MFD_CLOEXEC);
    if (f < 0) std::abort();
    return f;
  }();
  return fd;
}

// A preview of a legal but huge size decodes for seconds and only costs time here: the
// inputs whose possible preview (any FF D8 where the window can be) says so are skipped.
bool HugePreview(const std::uint8_t* data, std::size_t size) {
  for (std::size_t i = 24 + 300; i <= 24 + 699 && i + 1 < size; ++i) {
    if (data[i] != 0xFF || data[i + 1] != 0xD8) continue;
    try {
      const platform::JpegHeader h = platform::ReadJpegHeader({data + i, size - i});
      if (std::int64_t(h.width) * h.height > (std::int64_t(1) << 20)) return true;
    } catch (const platform::JpegError&) {
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (HugePreview(data, size)) return 0;
  const int fd = InputFile();
  if (::ftruncate(fd, 0) != 0) std::abort();
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pwrite(fd, data + done, size - done, off_t(done));
    if (n <= 0) std::abort();
    done += std::size_t(n);
  }
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  try {
    const auto preview = extractor::ExtractEmbeddedPreview(path);
    if (preview && (preview->Width() < 0 || preview->Height() < 0)) std::abort();
  } catch (const platform::JpegError&) {
  } catch (const platform::StreamReadError&) {
  } catch (const platform::OutOfMemoryError&) {
  }
  try {
    const auto thumbnail = extractor::FindPhotoshopThumbnail(path);
    if (thumbnail) {
      // The header's size matched the JPEG's; a huge one only costs time, as above.
      const platform::JpegHeader& h = thumbnail->probe.header;
      if (std::int64_t(h.width) * h.height <= (std::int64_t(1) << 20)) {
        const platform::TBitmap bmp = extractor::DecodePreview(*thumbnail);
        if (bmp.Width() != h.width || bmp.Height() != h.height) std::abort();
      }
    }
  } catch (const platform::JpegError&) {
  } catch (const platform::InvalidGraphicError&) {
  } catch (const platform::OutOfMemoryError&) {
  }
  return 0;
}
