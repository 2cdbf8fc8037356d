#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "platform/errors.h"

namespace platform {

namespace {
std::string Reason(int err) { return std::strerror(err); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() {
    const int f = fd_;
    fd_ = -1;
    return f;
  }

 private:
  int fd_;
};
}  // namespace

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::uint64_t max_bytes) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer. Regular files read as before.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) {
    const int err = errno;
    throw FileOpenError("Cannot open file \"" + path.string() + "\". " + Reason(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    const int err = errno;
    throw FileOpenError("Cannot open file \"" + path.string() + "\". " + Reason(err));
  }
  if (S_ISDIR(st.st_mode)) throw FileOpenError("Cannot open file \"" + path.string() + "\". " + Reason(EISDIR));
  // A FIFO, socket or device is no picture file, and /dev/zero would never end.
  if (!S_ISREG(st.st_mode)) throw FileOpenError("Cannot open file \"" + path.string() + "\". It is not a regular file");
  if (S_ISREG(st.st_mode) && std::uint64_t(st.st_size) > max_bytes) {
    throw OutOfMemoryError("File \"" + path.string() + "\" is too large to read");
  }
  std::vector<std::uint8_t> bytes;
  if (S_ISREG(st.st_mode)) bytes.reserve(std::size_t(st.st_size));
  std::uint8_t buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw FileOpenError("Cannot read file \"" + path.string() + "\". " + Reason(err));
    }
    if (n == 0) break;
    if (bytes.size() + std::size_t(n) > max_bytes)
      throw OutOfMemoryError("File \"" + path.string() + "\" is too large to read");
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

namespace {
// A target that is no regular file (a terminal, /dev/null, a FIFO) is written in place:
// renaming a temporary over it would replace the device with a plain file.
void WriteInPlace(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    throw FileWriteError("Cannot create file \"" + path.string() + "\". " + Reason(err));
  }
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw FileWriteError("Cannot write file \"" + path.string() + "\". " + Reason(err));
    }
    done += std::size_t(n);
  }
}
}  // namespace

void WriteFileAtomically(const std::filesystem::path& target, std::span<const std::uint8_t> bytes) {
  // Through a symbolic link the file it points to is replaced, not the link.
  std::filesystem::path path = target;
  std::error_code ec;
  if (std::filesystem::is_symlink(target, ec)) {
    const auto resolved = std::filesystem::weakly_canonical(target, ec);
    if (!ec) path = resolved;
  }
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) {
      throw FileWriteError("Cannot create file \"" + target.string() + "\". " + Reason(EISDIR));
    }
    WriteInPlace(path, bytes);
    return;
  }
  const std::filesystem::path dir = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  std::random_device rd;
  std::string tmp_name;
  int raw = -1;
  // The temporary's name carries at most 200 bytes of the target's (cut on a character
  // boundary), so that a target name near the 255-byte limit can still be written.
  std::string stem = path.filename().string();
  if (stem.size() > 200) {
    std::size_t cut = 200;
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    stem.resize(cut);
  }
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    tmp_name = (dir / ("." + stem + ".tmp" + std::to_string(rd()))).string();
    raw = ::open(tmp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (raw < 0 && errno != EEXIST) break;
  }
  if (raw < 0) {
    const int err = errno;
    throw FileWriteError("Cannot create file \"" + path.string() + "\". " + Reason(err));
  }
  Fd fd(raw);
  auto fail = [&](int err) {
    ::close(fd.release());
    ::unlink(tmp_name.c_str());
    throw FileWriteError("Cannot write file \"" + path.string() + "\". " + Reason(err));
  };
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    done += std::size_t(n);
  }
  if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
  if (::close(fd.release()) != 0) {
    const int err = errno;
    ::unlink(tmp_name.c_str());
    throw FileWriteError("Cannot write file \"" + path.string() + "\". " + Reason(err));
  }
  // Keep an existing file's permission bits; a new file has the umask's (from open).
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) ::chmod(tmp_name.c_str(), st.st_mode & 07777);
  if (::rename(tmp_name.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp_name.c_str());
    throw FileWriteError("Cannot create file \"" + path.string() + "\". " + Reason(err));
  }
}

}  // namespace platform
