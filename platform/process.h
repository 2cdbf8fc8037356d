#pragma once
/// What every program of the suite sets up for its process before anything else, and the
/// temporary files that a signal ending the process must not leave behind.
#include <string>

namespace platform {

/// Called first thing in every program's main (the command-line tools, the windows and
/// the benchmarks).
///
/// Ignores SIGXFSZ: a write past the file-size limit (`ulimit -f`) then fails with EFBIG
/// instead of killing the program, so a save reports "File too large", removes its
/// temporary file and leaves an existing file as it was.
///
/// SIGINT, SIGTERM and SIGHUP (each unless the process was started with it ignored, as
/// `nohup` does) first remove the temporary files being written (TemporaryFile below),
/// then end the process as they would have: a save cut short leaves the old file as it
/// was and no temporary beside it.
void InitProcess();

/// The most temporary files registered at once; a file beyond them is written unregistered.
inline constexpr int kMaxTemporaryFiles = 64;

/// A temporary file being written, from construction to destruction: the signal handler
/// that InitProcess installs removes it. The registry is a table of fixed size that the
/// handler reads without locks; a path longer than PATH_MAX, or one more than the table
/// holds, is not registered.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::string& path) noexcept;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  /// Whether the file is in the registry.
  bool Registered() const { return slot_ >= 0; }

 private:
  int slot_;
};

}  // namespace platform
