#pragma once
/// Running a piece of a test in a child process, to read what it costs in memory, and
/// so that a fault (a size that wraps, a bitmap of gigabytes) cannot take the machine's
/// memory while the test shows it: the child's address space is capped. Header only.
///
///   const ChildRun run = RunInChild([] { return Load(bytes).RenderAt(98, 98).width == 98 ? "" : "not drawn"; });
///   EXPECT_EQ(run.failure, "");
///   EXPECT_LT(run.peak_growth_bytes, 100 << 20);
///
/// The peak is the growth of the child's peak resident memory over what it had when it
/// started (the parent's pages it shares count as its own). Under AddressSanitizer the
/// sanitizer's own memory hides the program's: callers skip memory checks there
/// (`kMemoryIsMeasurable`).
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

namespace platform::test_support {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kMemoryIsMeasurable = false;
#else
inline constexpr bool kMemoryIsMeasurable = true;
#endif

struct ChildRun {
  /// What the body reported as wrong (empty when all was well), or how the child ended
  /// when it did not end by itself ("killed by signal 9", "exception: std::bad_alloc").
  std::string failure;
  std::int64_t peak_growth_bytes = 0;
};

/// Runs `body` in a forked child whose address space may grow by `address_room` bytes
/// at most (not capped under AddressSanitizer, which reserves terabytes).
inline ChildRun RunInChild(const std::function<std::string()>& body, std::uint64_t address_room = 3ull << 30) {
  auto peak = [] {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return std::int64_t(ru.ru_maxrss) * 1024;
  };
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return {"no pipe", 0};
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child < 0) return {"no fork", 0};
  if (child == 0) {
    ::close(pipe_fds[0]);
    if (kMemoryIsMeasurable) {
      // The address space in use now, read from /proc, and the room on top of it.
      std::uint64_t pages = 0;
      if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%lu", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      const rlimit lim{pages * std::uint64_t(::sysconf(_SC_PAGESIZE)) + address_room, RLIM_INFINITY};
      ::setrlimit(RLIMIT_AS, &lim);
    }
    const std::int64_t before = peak();
    std::string failure;
    try {
      failure = body();
    } catch (const std::exception& e) {
      failure = std::string("exception: ") + e.what();
    }
    const std::string report = std::to_string(peak() - before) + "\n" + failure;
    if (::write(pipe_fds[1], report.data(), report.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string report;
  char buf[512];
  for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) report.append(buf, std::size_t(n));
  ::close(pipe_fds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!WIFEXITED(status)) return {"killed by signal " + std::to_string(WTERMSIG(status)), 0};
  const std::size_t nl = report.find('\n');
  if (WEXITSTATUS(status) != 0 || nl == std::string::npos)
    return {"ended with " + std::to_string(WEXITSTATUS(status)), 0};
  return {report.substr(nl + 1), std::stoll(report.substr(0, nl))};
}

}  // namespace platform::test_support
