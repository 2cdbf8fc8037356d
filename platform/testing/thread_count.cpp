#include "platform/testing/thread_count.h"

#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>

namespace {

std::atomic<std::uint64_t> g_started{0};

using CreateFn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

}  // namespace

// Linked into the test program, this one is found before the C library's, by every caller
// (libstdc++'s std::thread included); it counts the start and hands on to the next one.
extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  static const CreateFn next = reinterpret_cast<CreateFn>(::dlsym(RTLD_NEXT, "pthread_create"));
  if (!next) std::abort();
  g_started.fetch_add(1, std::memory_order_relaxed);
  return next(thread, attr, start, arg);
}

namespace platform::test_support {

int ThreadsAlive() {
  DIR* dir = ::opendir("/proc/self/task");
  if (!dir) return -1;
  int n = 0;
  while (const dirent* e = ::readdir(dir)) n += e->d_name[0] != '.';
  ::closedir(dir);
  return n;
}

std::uint64_t ThreadsStarted() { return g_started.load(std::memory_order_relaxed); }

}  // namespace platform::test_support
