#pragma once
/// The threads of this test process, to show that work under one thread starts none:
/// those alive now (/proc/self/task) and every thread ever started, whoever started it
/// (the engine, a std::thread of a command's own). Test support only.
#include <cstdint>

namespace platform::test_support {

/// The threads of this process now: the entries of /proc/self/task.
int ThreadsAlive();

/// The threads started in this process so far: every pthread_create, which std::thread
/// calls too, counted by a pthread_create of this file's that hands on to the system's.
/// A thread started and joined inside the work still counts.
std::uint64_t ThreadsStarted();

/// What `ThreadsAlive` and `ThreadsStarted` say now; compared with a later one.
struct ThreadCensus {
  ThreadCensus() : alive(ThreadsAlive()), started(ThreadsStarted()) {}
  int alive;
  std::uint64_t started;
};

}  // namespace platform::test_support
