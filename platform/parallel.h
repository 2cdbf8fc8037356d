#pragma once
/// Splitting independent rows of pixel work over threads. Each row is done by exactly one
/// thread and written to its own place, so results never depend on the number of threads.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

/// Calls `fn(begin, end)` on consecutive bands of [0, rows) from several threads when the
/// work (`bytes` touched in all) is large enough to pay for starting them, else once on
/// the calling thread. `fn` must not throw. The bands (about 8 MiB each) are handed out
/// as threads come free, so a thread that the system holds back delays the whole by
/// little. A thread that cannot be started leaves its bands to the others.
template <class Fn>
void ParallelRows(int rows, std::uint64_t bytes, Fn&& fn) {
  if (rows <= 0) return;
  constexpr std::uint64_t kBytesPerThread = std::uint64_t(4) << 20;
  // Bands of several megabytes: new memory comes in 2 MiB huge pages, and two threads
  // touching the same new page first wait for each other while the kernel clears it.
  constexpr std::uint64_t kBytesPerBand = std::uint64_t(8) << 20;
  // Filling and copying new blocks is bound by memory and by the kernel's clearing of
  // the new pages: up to eight threads share that; more only wait on one another.
  constexpr unsigned kMaxThreads = 8;
  const unsigned hw = std::max(1u, std::min(kMaxThreads, std::thread::hardware_concurrency()));
  const int threads =
      int(std::clamp<std::uint64_t>(bytes / kBytesPerThread, 1, std::min<std::uint64_t>(hw, unsigned(rows))));
  if (threads <= 1) {
    fn(0, rows);
    return;
  }
  const std::uint64_t per_row = std::max<std::uint64_t>(1, bytes / std::uint64_t(rows));
  const int band = int(std::clamp<std::uint64_t>(kBytesPerBand / per_row, 1, std::uint64_t(rows)));
  const int bands = (rows + band - 1) / band;
  std::atomic<int> next{0};
  auto work = [&] {
    for (int b = next.fetch_add(1, std::memory_order_relaxed); b < bands;
         b = next.fetch_add(1, std::memory_order_relaxed)) {
      const int r0 = b * band;
      fn(r0, std::min(rows, r0 + band));
    }
  };
  std::vector<std::jthread> pool;
  pool.reserve(std::size_t(threads - 1));
  for (int t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // the threads running share the rest
    }
  }
  work();
  // The jthreads join here.
}

}  // namespace platform
