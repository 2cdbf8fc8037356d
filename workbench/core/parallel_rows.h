#pragma once
/// Spreading independent rows of work over threads, for the commands whose rows (or
/// offset tables) do not depend on one another: the twist, the wave and the offset tables
/// of the rotation. Each item is computed by exactly one thread and written to its own
/// place, so the result never depends on the number of threads.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace workbench {

/// Threads the row-parallel commands use: 0 (the default) means up to one per hardware
/// thread, fewer for small pictures. Tests set a count, which is then used as it is, to
/// check that the result is the same for every count.
inline std::atomic<int> worker_thread_limit{0};

/// The number of threads to use now (at least 1).
inline int WorkerThreads() {
  const int limit = worker_thread_limit.load(std::memory_order_relaxed);
  if (limit > 0) return limit;
  const unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : int(hw);
}

/// The threads worth starting for `items` units of work when a thread should have at
/// least `per_thread` of them (starting one costs about as much as a few thousand pixels).
inline int ThreadsFor(std::int64_t items, std::int64_t per_thread) {
  const int limit = worker_thread_limit.load(std::memory_order_relaxed);
  if (limit > 0) return limit;
  const std::int64_t wanted = items / std::max<std::int64_t>(per_thread, 1);
  return int(std::clamp<std::int64_t>(wanted, 1, WorkerThreads()));
}

/// Calls `fn(begin, end)` for consecutive chunks of [0, count), each of at most `grain`
/// items, from up to `threads` threads (the calling thread among them); returns when every
/// chunk is done. `fn` must not throw. When no further thread can be started, the threads
/// already running (at least the caller) do the rest.
template <class Fn>
void ParallelChunks(int count, int grain, int threads, Fn&& fn) {
  if (count <= 0) return;
  grain = std::max(1, grain);
  const int chunks = (count + grain - 1) / grain;
  threads = std::clamp(threads, 1, chunks);
  std::atomic<int> next{0};
  auto work = [&] {
    for (int c = next.fetch_add(1, std::memory_order_relaxed); c < chunks;
         c = next.fetch_add(1, std::memory_order_relaxed)) {
      const int begin = c * grain;
      fn(begin, std::min(count, begin + grain));
    }
  };
  std::vector<std::jthread> helpers;
  helpers.reserve(std::size_t(threads - 1));
  for (int t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads: the ones running share the rest
    }
  }
  work();
  // The jthreads join here.
}

}  // namespace workbench
