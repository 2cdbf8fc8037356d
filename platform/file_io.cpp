#include "platform/file_io.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <random>
#include <string>

#include "platform/errors.h"
#include "platform/process.h"

namespace platform {

namespace {
std::string Reason(int err) { return std::strerror(err); }
std::string Quoted(const std::filesystem::path& path) { return "\"" + path.string() + "\""; }

[[noreturn]] void ThrowOpenError(const std::filesystem::path& path, const std::string& reason) {
  throw FileOpenError("Cannot open file " + Quoted(path) + ". " + reason);
}

// The file systems whose files the kernel makes up as they are read (their sizes are 0
// or made up too, and /proc/self/pagemap never ends): none holds a picture.
const char* PseudoFileSystem(long type) {
  switch (static_cast<unsigned long>(type) & 0xFFFFFFFFu) {
    case PROC_SUPER_MAGIC:
      return "proc";
    case SYSFS_MAGIC:
      return "sysfs";
    case DEBUGFS_MAGIC:
      return "debugfs";
    case TRACEFS_MAGIC:
      return "tracefs";
    case SECURITYFS_MAGIC:
      return "securityfs";
    case CGROUP_SUPER_MAGIC:
      return "cgroup";
    case CGROUP2_SUPER_MAGIC:
      return "cgroup2";
    case 0x62656570:
      return "configfs";
    case DEVPTS_SUPER_MAGIC:
      return "devpts";
    case BPF_FS_MAGIC:
      return "bpf";
    case PSTOREFS_MAGIC:
      return "pstore";
    case EFIVARFS_MAGIC:
      return "efivarfs";
    case SELINUX_MAGIC:
      return "selinuxfs";
    case SMACK_MAGIC:
      return "smackfs";
    case BINFMTFS_MAGIC:
      return "binfmt_misc";
    case 0x65735543:
      return "fusectl";
    case 0x19800202:
      return "mqueue";
    case NSFS_MAGIC:
      return "nsfs";
    case RDTGROUP_SUPER_MAGIC:
      return "resctrl";
    default:
      return nullptr;
  }
}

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

InputFile::InputFile(const std::filesystem::path& path, Lock lock) : path_(path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer; for regular files it changes
  // nothing.
  Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (fd.get() < 0) ThrowOpenError(path, Reason(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) ThrowOpenError(path, Reason(errno));
  if (S_ISDIR(st.st_mode)) ThrowOpenError(path, Reason(EISDIR));
  // A FIFO, socket or device is no picture file, and /dev/zero would never end.
  if (!S_ISREG(st.st_mode)) ThrowOpenError(path, "It is not a regular file");
  // Nor is a file that the kernel makes up, though it looks regular.
  struct statfs fs {};
  if (::fstatfs(fd.get(), &fs) == 0) {
    if (const char* pseudo = PseudoFileSystem(long(fs.f_type)))
      ThrowOpenError(path, std::string("It is not a regular file (it lies on the ") + pseudo + " file system)");
  }
  if (lock == Lock::Exclusive) {
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno == EWOULDBLOCK) ThrowOpenError(path, "It is being used by another process.");
      break;  // no flock on this file system: read unlocked
    }
  }
  size_ = std::uint64_t(st.st_size);
  fd_ = fd.release();
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

std::size_t InputFile::ReadAt(std::uint8_t* buffer, std::size_t n, std::uint64_t offset) const {
  std::size_t got = 0;
  while (got < n) {
    const ssize_t r = ::pread(fd_, buffer + got, n - got, off_t(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      throw FileOpenError("Cannot read file " + Quoted(path_) + ". " + Reason(err));
    }
    if (r == 0) break;
    got += std::size_t(r);
  }
  return got;
}

std::vector<std::uint8_t> InputFile::Read(std::uint64_t offset, std::size_t n) const {
  const std::uint64_t there = offset < size_ ? size_ - offset : 0;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(std::size_t(std::min<std::uint64_t>(n, there)));
  } catch (const std::bad_alloc&) {
    throw OutOfMemoryError("Out of memory: cannot read " + std::to_string(n) + " bytes of " + Quoted(path_));
  }
  bytes.resize(ReadAt(bytes.data(), bytes.size(), offset));
  return bytes;
}

std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::uint64_t max_bytes) {
  const InputFile file(path);
  if (file.Size() > max_bytes) throw OutOfMemoryError("File " + Quoted(path) + " is too large to read");
  std::vector<std::uint8_t> bytes = file.Read(0, std::size_t(file.Size()));
  // A file that grew since it was opened is read on to its end, within the limit.
  std::uint8_t buf[1 << 16];
  for (;;) {
    const std::size_t n = file.ReadAt(buf, sizeof buf, bytes.size());
    if (n == 0) break;
    if (bytes.size() + n > max_bytes) throw OutOfMemoryError("File " + Quoted(path) + " is too large to read");
    bytes.insert(bytes.end(), buf, buf + n);
  }
  return bytes;
}

namespace {

// Writes everything `produce` hands over to `fd`; `fail(errno)` must not return.
template <class Fail>
void WriteAll(int fd, const std::function<void(const ByteSink&)>& produce, Fail&& fail) {
  produce([&](std::span<const std::uint8_t> piece) {
    std::size_t done = 0;
    while (done < piece.size()) {
      const ssize_t n = ::write(fd, piece.data() + done, piece.size() - done);
      if (n < 0) {
        if (errno == EINTR) continue;
        fail(errno);
      }
      done += std::size_t(n);
    }
  });
}

// A target that is no regular file (a terminal, /dev/null, a FIFO) is written in place:
// renaming a temporary over it would replace the device with a plain file.
void WriteInPlace(const std::filesystem::path& path, const std::function<void(const ByteSink&)>& produce) {
  Fd fd(::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    const int err = errno;
    throw FileWriteError("Cannot create file " + Quoted(path) + ". " + Reason(err));
  }
  WriteAll(fd.get(), produce,
           [&](int err) -> void { throw FileWriteError("Cannot write file " + Quoted(path) + ". " + Reason(err)); });
}

// The file that writing `target` must replace: `target` itself, or what a symbolic link
// points to. A dangling link is refused rather than replaced by a plain file, as cp does.
std::filesystem::path ResolveTarget(const std::filesystem::path& target) {
  struct stat link {};
  if (::lstat(target.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return target;
  struct stat st {};
  if (::stat(target.c_str(), &st) != 0) {
    const int err = errno;
    throw FileWriteError("Cannot create file " + Quoted(target) + ". " +
                         (err == ENOENT ? std::string("Not writing through dangling symbolic link") : Reason(err)));
  }
  std::error_code ec;
  std::filesystem::path resolved = std::filesystem::canonical(target, ec);
  if (ec) throw FileWriteError("Cannot create file " + Quoted(target) + ". " + ec.message());
  return resolved;
}

}  // namespace

void WriteFileAtomicallyInPieces(const std::filesystem::path& target,
                                 const std::function<void(const ByteSink&)>& produce) {
  const std::filesystem::path path = ResolveTarget(target);
  struct stat existing {};
  if (::stat(path.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) {
    if (S_ISDIR(existing.st_mode)) {
      throw FileWriteError("Cannot create file " + Quoted(target) + ". " + Reason(EISDIR));
    }
    WriteInPlace(path, produce);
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
    throw FileWriteError("Cannot create file " + Quoted(path) + ". " + Reason(err));
  }
  Fd fd(raw);
  const TemporaryFile registered(tmp_name);  // a signal ending the process removes it
  try {
    auto fail = [&](int err) -> void {
      throw FileWriteError("Cannot write file " + Quoted(path) + ". " + Reason(err));
    };
    WriteAll(fd.get(), produce, fail);
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS) fail(errno);
    if (::close(fd.release()) != 0) fail(errno);
  } catch (...) {
    if (fd.get() >= 0) ::close(fd.release());
    ::unlink(tmp_name.c_str());
    throw;
  }
  // Keep an existing file's permission bits; a new file has the umask's (from open).
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) ::chmod(tmp_name.c_str(), st.st_mode & 07777);
  if (::rename(tmp_name.c_str(), path.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp_name.c_str());
    throw FileWriteError("Cannot create file " + Quoted(path) + ". " + Reason(err));
  }
}

void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes) {
  WriteFileAtomicallyInPieces(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

}  // namespace platform
