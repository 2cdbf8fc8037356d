#pragma once
/// The parallel engine: the one place where threads are started.
///
/// - One pool of threads, started on first use, grown when more are wanted, never shrunk.
/// - One thread count for everything: the CPUs the process may use (its affinity, reduced
///   by a cgroup CPU quota where one is set), unless SetWorkerThreads says otherwise.
/// - Row bands: ParallelRows splits the rows [0, rows) of a piece of work into bands that
///   the calling thread and the pool's threads take as they come free. Each row is done by
///   exactly one thread, so results never depend on the number of threads. Small work
///   runs on the calling thread.
/// - Ordered tasks: OrderedTasks runs a list of tasks on the pool, a memory budget and a
///   lookahead limiting what is in flight, while the caller takes the results in order.
/// - An exception thrown in a band or a task is carried back to the caller and rethrown.
/// - A call from inside a band (say, a stretch inside the far view) runs its work on the
///   current thread: threads never start threads. A call from inside a task shares its
///   bands with the pool's threads that are free, never more at work at once than the
///   count: a big picture that loads alone takes every core, while pictures loading side
///   by side each keep mostly to their own thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

// ---------------------------------------------------------------------------------------
// The thread count

/// The CPUs this process may use: the number in its affinity mask, reduced by a CPU quota
/// of its cgroup (v2 `cpu.max`, v1 `cpu.cfs_quota_us` / `cpu.cfs_period_us`, the smallest
/// along the path to the root; a quota of 1.5 CPUs counts as 2). At least 1. Read once,
/// by CpusFrom(SystemCpuSources()).
int AvailableCpus();

/// What AvailableCpus reads: the CPU count of the affinity mask, and a file's text (none
/// when it cannot be read) for /proc/self/cgroup and the cgroup files it names.
struct CpuSources {
  std::function<int()> affinity_cpus;
  std::function<std::optional<std::string>(const std::string&)> read;
};
/// The system's own: sched_getaffinity of the calling thread, and the files themselves.
CpuSources SystemCpuSources();
/// The CPUs that `sources` allow: the affinity's count, reduced by the cgroup limit.
/// At least 1.
int CpusFrom(const CpuSources& sources);

/// The threads the engine uses, the caller's among them: the count set by
/// SetWorkerThreads, else AvailableCpus().
int WorkerThreads();

/// Whether work below the engine's cost threshold stays on the calling thread.
enum class SmallWork {
  kOnCaller,  ///< the normal rule: small work is not worth waking threads for
  kShared,    ///< tests: every call is shared out, so that small pictures exercise the split
};

/// Sets the thread count for every later call: `threads` ≥ 1 exactly that many, 0 back to
/// AvailableCpus(). The command-line tools' `--threads N` and the tests use it.
void SetWorkerThreads(int threads, SmallWork small = SmallWork::kOnCaller);

/// The N of a command-line `--threads N`: a whole number from 1 to 9999, else none.
std::optional<int> ParseThreadCount(std::string_view text);

/// SetWorkerThreads for one scope; the previous setting comes back at its end.
class WorkerThreadsScope {
 public:
  explicit WorkerThreadsScope(int threads, SmallWork small = SmallWork::kOnCaller);
  ~WorkerThreadsScope();
  WorkerThreadsScope(const WorkerThreadsScope&) = delete;
  WorkerThreadsScope& operator=(const WorkerThreadsScope&) = delete;

 private:
  int threads_;
  SmallWork small_;
};

/// The CPU limit of a cgroup v2 `cpu.max` text ("150000 100000" → 2; "max 100000" or
/// anything malformed → none).
std::optional<int> CpuLimitFromCpuMax(std::string_view cpu_max);
/// The CPU limit of cgroup v1 `cpu.cfs_quota_us` and `cpu.cfs_period_us` texts (a quota of
/// -1, or anything malformed → none).
std::optional<int> CpuLimitFromCfs(std::string_view quota_us, std::string_view period_us);
/// The smallest CPU limit of the cgroups along the path of this process to the root, from
/// the text of /proc/self/cgroup; `read` gives a file's text (none when it cannot be read).
/// Controllers are looked for under /sys/fs/cgroup.
std::optional<int> CgroupCpuLimit(std::string_view proc_self_cgroup,
                                  const std::function<std::optional<std::string>(const std::string&)>& read);

// ---------------------------------------------------------------------------------------
// Row bands

namespace detail {
using BandFn = void (*)(void* fn, int begin, int end);
void RunBands(int rows, std::uint64_t cost, BandFn call, void* fn);
}  // namespace detail

/// Calls `fn(begin, end)` on consecutive bands of [0, rows) so that every row is in exactly
/// one band, from the calling thread and the pool's threads; returns when all are done.
///
/// `cost` is the work in one unit for every caller: the bytes it reads and writes in all
/// (a 24-bit pixel read and written counts 6). The work takes a thread for each half
/// megabyte of cost, up to WorkerThreads(), so below a megabyte everything runs on the
/// calling thread in one call `fn(0, rows)`. Bands start at up to 8 MiB of cost (new
/// memory comes in 2 MiB huge pages, and two threads first touching one new page wait for
/// each other while the kernel clears it) and shrink towards the end, down to a quarter
/// megabyte, so that the threads finish together. A call from inside a band runs on the
/// current thread; one from inside a task takes only threads that are free.
///
/// An exception thrown by `fn` stops the handing out of bands and is rethrown here once
/// the bands under way are done (the first, when several throw).
template <class Fn>
void ParallelRows(int rows, std::uint64_t cost, Fn&& fn) {
  using F = std::remove_reference_t<Fn>;
  detail::RunBands(
      rows, cost, [](void* f, int begin, int end) { (*static_cast<F*>(f))(begin, end); },
      const_cast<void*>(static_cast<const void*>(&fn)));
}

// ---------------------------------------------------------------------------------------
// Ordered tasks

struct OrderedTaskOptions {
  /// Threads that may run tasks at once, the caller's among them (it runs the task it
  /// waits for when no other has taken it); 0: WorkerThreads(). Never more than that.
  unsigned workers = 0;
  /// Tasks started at most this far ahead of the next result taken; 0: four per worker.
  std::size_t lookahead = 0;
  /// The sum of the costs of the tasks running at once stays within this; a task that
  /// costs more than all of it runs alone.
  std::uint64_t budget = UINT64_MAX;
};

/// The untyped part of OrderedTasks: which task runs when, and its exception.
class OrderedTaskQueue {
 public:
  /// `options` with its zeros resolved (workers, lookahead) for the current thread count.
  /// Inside a band or a task there is one worker, the caller: a nested queue runs its
  /// tasks on the thread that takes them.
  static OrderedTaskOptions Resolved(OrderedTaskOptions options);

  OrderedTaskQueue(std::size_t count, std::function<std::uint64_t(std::size_t)> cost,
                   std::function<void(std::size_t)> run, OrderedTaskOptions options);
  ~OrderedTaskQueue();
  OrderedTaskQueue(const OrderedTaskQueue&) = delete;
  OrderedTaskQueue& operator=(const OrderedTaskQueue&) = delete;

  std::size_t Size() const { return count_; }
  /// Waits for the next task in order (running it here when no thread has taken it),
  /// rethrows its exception, and returns its index. Raises std::out_of_range when every
  /// task has been taken.
  std::size_t TakeNext();

  struct State;

 private:
  // Starts no more tasks and waits for those running.
  void Stop() noexcept;

  std::size_t count_;
  std::unique_ptr<State> state_;
};

/// Runs tasks 0 … count − 1 on the pool while the caller takes their results strictly in
/// order (made inside a band or a task, on the caller alone, each task when it is taken).
/// Before task i runs, `cost(i)` gives the memory it will take (evaluated on the thread
/// that claims the task, in order: it may read a file's header); the costs of the tasks
/// running at once stay within the budget. A task that waits for room holds no thread,
/// and the caller waiting for a result helps with the bands of running tasks. `run(i)`
/// makes the result. Results are kept for at most `lookahead` tasks at a time. Destroying
/// the object starts no more tasks and waits for the running ones.
template <class T>
class OrderedTasks {
 public:
  OrderedTasks(std::size_t count, std::function<std::uint64_t(std::size_t)> cost, std::function<T(std::size_t)> run,
               OrderedTaskOptions options = {})
      : options_(OrderedTaskQueue::Resolved(options)),
        run_(std::move(run)),
        // One slot more than the lookahead: once the queue has moved past task i, a
        // thread may start task i + lookahead while the caller is still moving result i
        // out, and the two must not share a slot.
        results_(options_.lookahead + 1),
        queue_(
            count, std::move(cost), [this](std::size_t i) { results_[i % results_.size()].emplace(run_(i)); },
            options_) {}

  std::size_t Size() const { return queue_.Size(); }
  /// The result of the next task (waits for it); rethrows that task's exception. Each task
  /// is taken once, from 0 up.
  T TakeNext() {
    const std::size_t i = queue_.TakeNext();
    std::optional<T>& slot = results_[i % results_.size()];
    T out = std::move(*slot);
    slot.reset();
    return out;
  }

 private:
  OrderedTaskOptions options_;
  std::function<T(std::size_t)> run_;
  std::vector<std::optional<T>> results_;  // a ring: task i's result in slot i mod (lookahead + 1)
  OrderedTaskQueue queue_;                 // last, so it is destroyed (and waits) first
};

// ---------------------------------------------------------------------------------------
// Test hooks

/// Starts counting the distinct threads that run bands and tasks.
void MarkEngineThreads();
/// The distinct threads that ran bands or tasks since MarkEngineThreads(), and whether the
/// calling thread was among them.
int EngineThreadsSinceMark();
bool CallerRanSinceMark();

}  // namespace platform
