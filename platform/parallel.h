#pragma once
/// Splitting independent rows of pixel work over threads. Each row is done by exactly one
/// thread and written to its own place, so results never depend on the number of threads.
#include <algorithm>
#include <cstdint>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

/// Calls `fn(begin, end)` on consecutive bands of [0, rows) from several threads when the
/// work (`bytes` touched in all) is large enough to pay for starting them, else once on
/// the calling thread. `fn` must not throw. A thread that cannot be started leaves its
/// band to the calling thread.
template <class Fn>
void ParallelRows(int rows, std::uint64_t bytes, Fn&& fn) {
  if (rows <= 0) return;
  constexpr std::uint64_t kBytesPerThread = std::uint64_t(4) << 20;
  const unsigned hw = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
  const int threads = int(std::clamp<std::uint64_t>(bytes / kBytesPerThread, 1, std::min<std::uint64_t>(hw, unsigned(rows))));
  if (threads <= 1) {
    fn(0, rows);
    return;
  }
  std::vector<std::jthread> pool;
  pool.reserve(std::size_t(threads));
  for (int t = 1; t < threads; ++t) {
    const int r0 = int(std::int64_t(rows) * t / threads), r1 = int(std::int64_t(rows) * (t + 1) / threads);
    try {
      pool.emplace_back([&fn, r0, r1] { fn(r0, r1); });
    } catch (const std::system_error&) {
      fn(r0, r1);
    }
  }
  fn(0, int(std::int64_t(rows) / threads));
}

}  // namespace platform
