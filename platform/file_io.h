#pragma once
/// The one file reader and writer: files opened for reading, whole-file reads, and safe
/// writes through a temporary file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <vector>

#include "platform/limits.h"

namespace platform {

/// A file opened for reading. Only regular files on a real file system are opened: a
/// folder, FIFO, socket or device is refused without waiting for a writer or reading a
/// byte ("It is not a regular file"), and so is a file that the kernel makes up as it is
/// read, which looks regular but is no stored file: one in /proc, /sys, a cgroup, debugfs,
/// tracefs, securityfs, configfs, devpts and their like ("It is not a regular file (it
/// lies on the proc file system)"). Each is a FileOpenError naming the file and the
/// reason, as for a file that cannot be opened at all. The file is closed when the
/// object goes.
class InputFile {
 public:
  enum class Lock {
    None,
    /// A non-blocking exclusive advisory lock (flock) while the file is open, so that
    /// cooperating programs are kept out as far as Linux allows sharing to be denied. A
    /// file that another program holds locked is refused ("It is being used by another
    /// process."); file systems without flock are read unlocked.
    Exclusive,
  };
  explicit InputFile(const std::filesystem::path& path, Lock lock = Lock::None);
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;
  ~InputFile();

  /// The file's size in bytes when it was opened.
  std::uint64_t Size() const { return size_; }
  /// Reads up to `n` bytes at `offset` into `buffer`; fewer only where the file ends.
  /// FileOpenError ("Cannot read file …") when the system fails the read.
  std::size_t ReadAt(std::uint8_t* buffer, std::size_t n, std::uint64_t offset) const;
  /// The bytes at [offset, offset + n), cut where the file ends.
  std::vector<std::uint8_t> Read(std::uint64_t offset, std::size_t n) const;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::uint64_t size_ = 0;
};

/// Reads every byte of a regular file (InputFile's rules). At most `max_bytes` are
/// accepted; a larger file raises OutOfMemoryError before anything is read.
std::vector<std::uint8_t> ReadWholeFile(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxFileBytes);

/// Takes one piece of a file being written; called as often as the producer likes.
using ByteSink = std::function<void(std::span<const std::uint8_t>)>;

/// Writes the bytes that `produce` hands to its sink, piece by piece, to a temporary file
/// beside `path`, flushes it, and renames it over `path`; so a large file need never be
/// held in memory whole. On any failure (the producer's exceptions included, which pass
/// on unchanged) the temporary is removed and an existing `path` is untouched; the
/// system's failures raise FileWriteError naming the file and the reason (a file-size
/// limit gives "File too large"). While it is written the temporary is a TemporaryFile
/// (process.h): SIGINT, SIGTERM or SIGHUP remove it before they end the program.
///
/// A symbolic link is written through: the file it points to is replaced and the link
/// stays. A link that points to nothing is refused ("Not writing through dangling
/// symbolic link"), and left as it is. A target that is no regular file (a terminal,
/// /dev/null, a FIFO) is written in place; a folder is refused.
void WriteFileAtomicallyInPieces(const std::filesystem::path& path,
                                 const std::function<void(const ByteSink&)>& produce);
/// WriteFileAtomicallyInPieces with all the bytes at once.
void WriteFileAtomically(const std::filesystem::path& path, std::span<const std::uint8_t> bytes);

}  // namespace platform
