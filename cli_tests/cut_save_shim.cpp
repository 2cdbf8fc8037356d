// Preloaded into a tool by cli_signal_test (LD_PRELOAD): right after the tool's first write
// into the temporary file of a save (a name ".NAME.tmpNNN"), the process is sent the signal
// numbered in PICTURESUITE_CUT_SIGNAL. So the signal comes mid-save, at one known point,
// whatever the speed of the machine. Test support only.
#include <dlfcn.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool IsSaveTemporary(int fd) {
  char link[64], path[PATH_MAX];
  std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  const ssize_t n = ::readlink(link, path, sizeof path - 1);
  if (n <= 0) return false;
  path[n] = '\0';
  const char* name = std::strrchr(path, '/');
  return name && name[1] == '.' && std::strstr(name, ".tmp") != nullptr;
}

}  // namespace

extern "C" ssize_t write(int fd, const void* buffer, size_t n) {
  using WriteFn = ssize_t (*)(int, const void*, size_t);
  static const WriteFn next = reinterpret_cast<WriteFn>(::dlsym(RTLD_NEXT, "write"));
  const ssize_t written = next(fd, buffer, n);
  static const char* const cut = std::getenv("PICTURESUITE_CUT_SIGNAL");
  if (cut && written > 0 && IsSaveTemporary(fd)) ::kill(::getpid(), std::atoi(cut));
  return written;
}
