#include "extractor/core/embedded_preview.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/jpeg.h"

namespace extractor {

namespace {

constexpr off_t kMarkerOffset = 20;
constexpr off_t kCopyOffset = 24;
constexpr unsigned kMinSegmentLength = 1024;
constexpr std::size_t kWindowFirst = 300;
constexpr std::size_t kWindowLast = 699;
constexpr std::size_t kSwapMarkOffset = 57;

std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

[[noreturn]] void ThrowOpenError(const std::filesystem::path& path, const std::string& reason) {
  throw platform::FileOpenError("Cannot open file " + Quoted(path) + ". " + reason);
}

/// The open file: read-only, with an exclusive advisory lock while it is open. The
/// destructor closes it (which drops the lock) on every path out of the extraction.
class PreviewFile {
 public:
  explicit PreviewFile(const std::filesystem::path& path) : path_(path) {
    // O_NONBLOCK: a FIFO under the name must not hang the click waiting for a writer; for
    // regular files it changes nothing, and pread on a FIFO fails at once.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0) ThrowOpenError(path_, std::strerror(errno));
    struct stat st {};
    if (::fstat(fd_, &st) != 0) Fail(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) Fail(std::strerror(EISDIR));
    // Linux cannot deny other openers outright; an exclusive flock keeps out every program
    // that locks too. File systems without flock support are read unlocked.
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) Fail("It is being used by another process.");
      break;
    }
  }
  PreviewFile(const PreviewFile&) = delete;
  PreviewFile& operator=(const PreviewFile&) = delete;
  ~PreviewFile() { Close(); }

  /// Reads up to `n` bytes at `offset`; fewer only where the file ends.
  std::size_t ReadAt(std::uint8_t* buffer, std::size_t n, off_t offset) const {
    std::size_t got = 0;
    while (got < n) {
      const ssize_t r = ::pread(fd_, buffer + got, n - got, offset + off_t(got));
      if (r < 0) {
        if (errno == EINTR) continue;
        const int err = errno;
        throw platform::FileOpenError("Cannot read file " + Quoted(path_) + ". " + std::strerror(err));
      }
      if (r == 0) break;
      got += std::size_t(r);
    }
    return got;
  }

 private:
  [[noreturn]] void Fail(const std::string& reason) {
    Close();
    ThrowOpenError(path_, reason);
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  const std::filesystem::path& path_;
  int fd_ = -1;
};

}  // namespace

std::optional<platform::TBitmap> ExtractEmbeddedPreview(const std::filesystem::path& path) {
  std::vector<std::uint8_t> copy;
  {
    const PreviewFile file(path);

    std::uint8_t head[4];
    if (file.ReadAt(head, sizeof head, kMarkerOffset) < sizeof head) return std::nullopt;
    if (head[0] != 0xFF || head[1] != 0xED) return std::nullopt;
    const unsigned length = unsigned(head[2]) << 8 | head[3];
    if (length < kMinSegmentLength) return std::nullopt;

    copy.resize(length);
    if (file.ReadAt(copy.data(), copy.size(), kCopyOffset) < copy.size()) {
      throw platform::StreamReadError("Stream read error: " + Quoted(path) + " ends inside its APP13 segment");
    }
  }  // the file is closed before decoding; the copy holds all that is needed

  // copy[700] exists because L >= 1024, so the pair test at 699 stays inside the copy.
  std::size_t i = kWindowFirst;
  while (i <= kWindowLast && !(copy[i] == 0xFF && copy[i + 1] == 0xD8)) ++i;
  if (i > kWindowLast) return std::nullopt;
  const std::size_t start = i;

  const bool swap = copy[start + kSwapMarkOffset] == 0x34 && copy[start + kSwapMarkOffset + 1] == 0x2E;

  // The JPEG graphic takes the bytes from S to the end of the copy; the copy's buffer
  // moves into it rather than being duplicated.
  copy.erase(copy.begin(), copy.begin() + std::ptrdiff_t(start));
  platform::TJPEGImage jpeg;
  jpeg.LoadFromBytes(std::move(copy));
  platform::TBitmap result = jpeg.Bitmap();
  if (swap) SwapRedAndBlue(result);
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
