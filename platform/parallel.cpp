// The parallel engine. The one file of the product that starts threads.
#include "platform/parallel.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace platform {

// ---------------------------------------------------------------------------------------
// The thread count

namespace {

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

std::optional<std::int64_t> WholeNumber(std::string_view s) {
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// CPUs for a quota per period: a part of a CPU needs a whole thread.
std::optional<int> CpusFor(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return std::nullopt;
  return int(std::min<std::int64_t>(quota / period + (quota % period != 0), INT_MAX));
}

int AffinityCpus() {
  // The mask grows until it holds every CPU the kernel knows.
  for (int n = 1024; n <= (1 << 20); n *= 2) {
    cpu_set_t* set = CPU_ALLOC(std::size_t(n));
    if (!set) break;
    const std::size_t size = CPU_ALLOC_SIZE(std::size_t(n));
    if (::sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return std::max(count, 1);
    }
    const bool too_small = errno == EINVAL;
    CPU_FREE(set);
    if (!too_small) break;
  }
  return 1;
}

std::optional<std::string> ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::atomic<int> g_threads{0};
std::atomic<bool> g_share_small{false};

}  // namespace

std::optional<int> CpuLimitFromCpuMax(std::string_view cpu_max) {
  const std::string_view s = Trim(cpu_max);
  const std::size_t space = s.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  const std::string_view quota = s.substr(0, space), period = Trim(s.substr(space + 1));
  if (quota == "max") return std::nullopt;
  const auto q = WholeNumber(quota), p = WholeNumber(period);
  if (!q || !p) return std::nullopt;
  return CpusFor(*q, *p);
}

std::optional<int> CpuLimitFromCfs(std::string_view quota_us, std::string_view period_us) {
  const auto q = WholeNumber(Trim(quota_us)), p = WholeNumber(Trim(period_us));
  if (!q || !p) return std::nullopt;
  return CpusFor(*q, *p);  // a quota of -1 means none
}

std::optional<int> CgroupCpuLimit(std::string_view proc_self_cgroup,
                                  const std::function<std::optional<std::string>(const std::string&)>& read) {
  std::optional<int> best;
  auto take = [&](std::optional<int> v) {
    if (v && (!best || *v < *best)) best = v;
  };
  while (!proc_self_cgroup.empty()) {
    // Lines of "hierarchy:controllers:path"; v2's has hierarchy 0 and no controllers.
    const std::size_t eol = proc_self_cgroup.find('\n');
    const std::string_view line = proc_self_cgroup.substr(0, eol);
    proc_self_cgroup.remove_prefix(eol == std::string_view::npos ? proc_self_cgroup.size() : eol + 1);
    const std::size_t c1 = line.find(':');
    const std::size_t c2 = c1 == std::string_view::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string_view::npos) continue;
    const std::string_view hierarchy = line.substr(0, c1), controllers = line.substr(c1 + 1, c2 - c1 - 1);
    std::string dir(Trim(line.substr(c2 + 1)));
    if (dir.empty() || dir.front() != '/') continue;
    const bool v2 = hierarchy == "0" && controllers.empty();
    if (!v2) {
      bool cpu = false;
      for (std::string_view rest = controllers; !rest.empty();) {
        const std::size_t comma = rest.find(',');
        cpu = cpu || rest.substr(0, comma) == "cpu";
        rest.remove_prefix(comma == std::string_view::npos ? rest.size() : comma + 1);
      }
      if (!cpu) continue;
    }
    const std::string base = v2 ? std::string("/sys/fs/cgroup") : "/sys/fs/cgroup/" + std::string(controllers);
    // The cgroup and each of its ancestors: a quota anywhere above limits it too. (Inside
    // a container the path may name the host's cgroup while the mount shows the
    // container's own; its root is then the one with the quota.)
    while (true) {
      const std::string at = base + (dir == "/" ? "" : dir);
      if (v2) {
        if (const auto text = read(at + "/cpu.max")) take(CpuLimitFromCpuMax(*text));
      } else {
        const auto quota = read(at + "/cpu.cfs_quota_us"), period = read(at + "/cpu.cfs_period_us");
        if (quota && period) take(CpuLimitFromCfs(*quota, *period));
      }
      if (dir == "/") break;
      const std::size_t slash = dir.rfind('/');
      dir = slash == 0 ? "/" : dir.substr(0, slash);
    }
  }
  return best;
}

CpuSources SystemCpuSources() { return {AffinityCpus, ReadText}; }

int CpusFrom(const CpuSources& sources) {
  int n = sources.affinity_cpus();
  if (const auto text = sources.read("/proc/self/cgroup"))
    if (const auto limit = CgroupCpuLimit(*text, sources.read)) n = std::min(n, *limit);
  return std::max(n, 1);
}

int AvailableCpus() {
  static const int cpus = CpusFrom(SystemCpuSources());
  return cpus;
}

int WorkerThreads() {
  const int n = g_threads.load(std::memory_order_relaxed);
  return n > 0 ? n : AvailableCpus();
}

void SetWorkerThreads(int threads, SmallWork small) {
  g_threads.store(std::max(threads, 0), std::memory_order_relaxed);
  g_share_small.store(small == SmallWork::kShared, std::memory_order_relaxed);
}

std::optional<int> ParseThreadCount(std::string_view text) {
  const auto n = text.size() <= 4 ? WholeNumber(text) : std::nullopt;
  if (!n || *n < 1 || text.front() == '+') return std::nullopt;
  return int(*n);
}

WorkerThreadsScope::WorkerThreadsScope(int threads, SmallWork small)
    : threads_(g_threads.load()), small_(g_share_small.load() ? SmallWork::kShared : SmallWork::kOnCaller) {
  SetWorkerThreads(threads, small);
}

WorkerThreadsScope::~WorkerThreadsScope() { SetWorkerThreads(threads_, small_); }

// ---------------------------------------------------------------------------------------
// Who ran what (test hooks), and whether the current thread is inside the engine's work

namespace {

thread_local int t_depth = 0;         // > 0 while the thread runs a band or a task
thread_local bool t_in_band = false;  // while the thread runs a band

struct InEngine {
  InEngine() { ++t_depth; }
  ~InEngine() { --t_depth; }
  InEngine(const InEngine&) = delete;
  InEngine& operator=(const InEngine&) = delete;
};

std::atomic<unsigned> g_mark{1};
thread_local unsigned t_noted_mark = 0;

std::mutex& SeenLock() {
  static std::mutex m;
  return m;
}
std::set<std::thread::id>& Seen() {
  static std::set<std::thread::id> seen;
  return seen;
}

// Cheap when the thread was already noted since the mark: one atomic load.
void NoteThread() {
  const unsigned mark = g_mark.load(std::memory_order_acquire);
  if (t_noted_mark == mark) return;
  t_noted_mark = mark;
  const std::lock_guard hold(SeenLock());
  Seen().insert(std::this_thread::get_id());
}

}  // namespace

void MarkEngineThreads() {
  const std::lock_guard hold(SeenLock());
  Seen().clear();
  g_mark.fetch_add(1, std::memory_order_acq_rel);
}

int EngineThreadsSinceMark() {
  const std::lock_guard hold(SeenLock());
  return int(Seen().size());
}

bool CallerRanSinceMark() {
  const std::lock_guard hold(SeenLock());
  return Seen().count(std::this_thread::get_id()) != 0;
}

// ---------------------------------------------------------------------------------------
// The pool

namespace {

// Work that pool threads join: each ticket posted for a job lets one thread call Run().
struct PoolJob {
  virtual void Run() = 0;
  int taken = 0;           // tickets taken and not yet finished (under the pool's lock)
  bool bands = false;      // a row job (which a thread waiting for a task's result may help with)
  bool from_task = false;  // posted from inside a task: taken only by a thread within the count

 protected:
  ~PoolJob() = default;
};

class Pool {
 public:
  // Never destroyed: threads idle at exit are no harm, while joining them at exit could
  // wait on work that exit interrupted.
  static Pool& Get() {
    static Pool* pool = new Pool;
    return *pool;
  }

  // Posts `tickets` tickets for `job`, with the pool grown to the threads the engine uses
  // besides the caller (as many as can be started).
  void Post(PoolJob* job, int tickets) {
    std::lock_guard hold(lock_);
    const std::size_t wanted = std::size_t(std::max(WorkerThreads() - 1, 0));
    while (threads_.size() < wanted) {
      try {
        threads_.emplace_back([this] { Serve(); });
      } catch (const std::system_error&) {
        break;  // the threads running take the tickets
      }
    }
    for (int i = 0; i < tickets; ++i) queue_.push_back(job);
    if (tickets == 1)
      work_.notify_one();
    else
      work_.notify_all();
  }

  // Whether a ticket of a row job is queued.
  bool BandsQueued() {
    std::lock_guard hold(lock_);
    return std::any_of(queue_.begin(), queue_.end(), [](const PoolJob* j) { return j->bands; });
  }

  // Takes the first queued ticket of a row job and runs it on the calling thread, as a
  // pool thread would; whether there was one.
  bool HelpWithBands() {
    std::unique_lock hold(lock_);
    const auto it = std::find_if(queue_.begin(), queue_.end(), [](const PoolJob* j) { return j->bands; });
    if (it == queue_.end()) return false;
    PoolJob* job = *it;
    queue_.erase(it);
    ++job->taken;
    hold.unlock();
    job->Run();  // never throws: jobs keep their exceptions
    hold.lock();
    --job->taken;
    done_.notify_all();
    return true;
  }

  // Withdraws the tickets of `job` not yet taken and waits for those taken; returns how
  // many were withdrawn.
  int RevokeAndWait(PoolJob* job) {
    std::unique_lock hold(lock_);
    const auto before = queue_.size();
    queue_.erase(std::remove(queue_.begin(), queue_.end(), job), queue_.end());
    done_.wait(hold, [&] { return job->taken == 0; });
    return int(before - queue_.size());
  }

 private:
  void Serve() {
    t_depth = 1;  // whatever a pool thread runs is inside the engine's work
    std::unique_lock hold(lock_);
    while (true) {
      auto it = queue_.end();
      work_.wait(hold, [&] { return (it = Takeable()) != queue_.end(); });
      PoolJob* job = *it;
      queue_.erase(it);
      ++job->taken;
      ++busy_;
      hold.unlock();
      job->Run();  // never throws: jobs keep their exceptions
      hold.lock();
      --job->taken;
      --busy_;
      done_.notify_all();
      // A thread is free again: a ticket that waited for one may be taken now.
      if (!queue_.empty()) work_.notify_one();
    }
  }

  // The first ticket a pool thread may take: any ticket of a job posted from outside a
  // task; one of a band posted from inside a task only while fewer pool threads than
  // the count less one (the caller's) are at work, so that tasks and their bands together
  // never have more threads at work than the count.
  std::deque<PoolJob*>::iterator Takeable() {
    const bool room = busy_ < WorkerThreads() - 1;
    return std::find_if(queue_.begin(), queue_.end(), [&](const PoolJob* j) { return !j->from_task || room; });
  }

  std::mutex lock_;
  std::condition_variable work_;  // a ticket was posted
  std::condition_variable done_;  // a ticket was finished
  std::deque<PoolJob*> queue_;
  std::vector<std::thread> threads_;
  int busy_ = 0;  // pool threads running a ticket
};

// ---------------------------------------------------------------------------------------
// Row bands

// Each thread that joins below about a quarter of this would cost more than it saves.
constexpr std::uint64_t kCostPerThread = std::uint64_t(512) << 10;
// Bands between these costs (see ParallelRows).
constexpr std::uint64_t kMaxBandCost = std::uint64_t(8) << 20;
constexpr std::uint64_t kMinBandCost = std::uint64_t(256) << 10;

struct RowJob final : PoolJob {
  int rows = 0, threads = 1, min_rows = 1, max_rows = 1;
  detail::BandFn call = nullptr;
  void* fn = nullptr;
  std::atomic<int> next{0};
  std::atomic<bool> failed{false};
  std::mutex error_lock;
  std::exception_ptr error;

  // The next band: half of an even share of what is left, within the band limits, so
  // bands start large and end small.
  bool Grab(int& begin, int& end) {
    int start = next.load(std::memory_order_relaxed);
    while (start < rows) {
      const int left = rows - start;
      const int size = std::min(left, std::clamp(left / (2 * threads), min_rows, max_rows));
      if (next.compare_exchange_weak(start, start + size, std::memory_order_relaxed)) {
        begin = start;
        end = start + size;
        return true;
      }
    }
    return false;
  }

  RowJob() { bands = true; }

  void Run() override {
    const InEngine inside;
    const bool was_in_band = std::exchange(t_in_band, true);
    int begin = 0, end = 0;
    while (!failed.load(std::memory_order_relaxed) && Grab(begin, end)) {
      try {
        NoteThread();
        call(fn, begin, end);
      } catch (...) {
        const std::lock_guard hold(error_lock);
        if (!error) error = std::current_exception();
        failed.store(true, std::memory_order_relaxed);
      }
    }
    t_in_band = was_in_band;
  }
};

// The ordered-task queue whose task the current thread runs, if any: told when a band is
// posted from that task, so that a caller waiting for a result helps with it.
thread_local OrderedTaskQueue::State* t_task_queue = nullptr;
void BandsPostedFromTask(OrderedTaskQueue::State& queue);

}  // namespace

void detail::RunBands(int rows, std::uint64_t cost, BandFn call, void* fn) {
  if (rows <= 0) return;
  const bool share_small = g_share_small.load(std::memory_order_relaxed);
  std::uint64_t threads = std::uint64_t(std::min(WorkerThreads(), rows));
  if (!share_small) threads = std::min(threads, cost / kCostPerThread);
  // Inside a band: on this thread. Inside a task: shared with the pool's threads that are
  // free (see Pool::Takeable), so that a task running alone takes every core, while tasks
  // running side by side mostly keep to their own threads.
  if (t_in_band || threads <= 1) {
    const InEngine inside;
    const bool was_in_band = std::exchange(t_in_band, true);
    NoteThread();
    try {
      call(fn, 0, rows);
    } catch (...) {
      t_in_band = was_in_band;
      throw;
    }
    t_in_band = was_in_band;
    return;
  }
  const std::uint64_t per_row = std::max<std::uint64_t>(1, cost / std::uint64_t(rows));
  RowJob job;
  job.rows = rows;
  job.threads = int(threads);
  job.max_rows = int(std::clamp<std::uint64_t>(kMaxBandCost / per_row, 1, std::uint64_t(rows)));
  job.min_rows = share_small ? 1 : int(std::clamp<std::uint64_t>(kMinBandCost / per_row, 1, job.max_rows));
  job.call = call;
  job.fn = fn;
  job.from_task = t_depth > 0;
  Pool& pool = Pool::Get();
  try {
    pool.Post(&job, job.threads - 1);
    if (t_task_queue) BandsPostedFromTask(*t_task_queue);
  } catch (...) {
    pool.RevokeAndWait(&job);
    throw;
  }
  job.Run();
  pool.RevokeAndWait(&job);
  if (job.error) std::rethrow_exception(job.error);
}

// ---------------------------------------------------------------------------------------
// Ordered tasks

// A task is claimed (its index taken in order), costed on the thread that claimed it, then
// waits without holding a thread until the budget has room for it, and runs on whichever
// thread finds it startable first: a pool thread of the queue, or the caller waiting for
// its result. So the threads of tasks that wait are free for the bands of those that run.
struct OrderedTaskQueue::State final : PoolJob {
  std::size_t count = 0;
  std::function<std::uint64_t(std::size_t)> cost;
  std::function<void(std::size_t)> run;
  OrderedTaskOptions options;

  enum class Phase { kFree, kCosting, kWaiting, kRunning, kDone };
  struct Slot {
    Phase phase = Phase::kFree;
    std::uint64_t cost = 0;
    std::exception_ptr error;
  };
  std::mutex lock;
  std::condition_variable changed;  // a task was costed or finished, a band posted, or stop
  std::vector<Slot> slots;          // a ring: task i in slot i mod lookahead
  std::size_t next_claim = 0, next_take = 0;
  std::size_t in_flight = 0;
  std::uint64_t in_flight_cost = 0;
  unsigned helpers = 0;  // tickets posted and not finished
  bool posted = false;   // a ticket was ever posted (or its posting failed half-way)
  bool stop = false;

  Slot& SlotOf(std::size_t i) { return slots[i % slots.size()]; }
  bool Claimable() const { return !stop && next_claim < count && next_claim - next_take < options.lookahead; }
  bool Fits(std::uint64_t c) const {
    return in_flight == 0 || (c <= options.budget && in_flight_cost <= options.budget - c);
  }

  // The first waiting task that the budget has room for now, or `count`.
  std::size_t Startable() {
    if (stop) return count;
    for (std::size_t i = next_take; i < next_claim; ++i) {
      const Slot& slot = SlotOf(i);
      if (slot.phase == Phase::kWaiting && Fits(slot.cost)) return i;
    }
    return count;
  }

  // Posts tickets for pool threads up to one per task that may be claimed, or started
  // now (under `lock`).
  void StartHelpers() {
    if (stop) return;
    std::size_t work = std::min(count, next_take + options.lookahead) - std::min(count, next_claim);
    // The waiting tasks that would start, taken in order.
    std::size_t flying = in_flight;
    std::uint64_t flying_cost = in_flight_cost;
    for (std::size_t i = next_take; i < next_claim; ++i) {
      const Slot& slot = SlotOf(i);
      if (slot.phase != Phase::kWaiting) continue;
      if (flying != 0 && (slot.cost > options.budget || flying_cost > options.budget - slot.cost)) continue;
      ++flying;
      flying_cost += slot.cost;
      ++work;
    }
    const unsigned wanted = unsigned(std::min<std::size_t>(options.workers - 1, work));
    if (wanted > helpers) {
      Pool& pool = Pool::Get();
      posted = true;
      pool.Post(this, int(wanted - helpers));
      helpers = wanted;
    }
  }

  // Claims the next task and costs it: it then waits, or is done when its cost threw.
  // `hold` is locked on entry and on return.
  void Claim(std::unique_lock<std::mutex>& hold) {
    const std::size_t i = next_claim++;
    Slot& slot = SlotOf(i);
    slot.phase = Phase::kCosting;
    hold.unlock();
    std::uint64_t c = 0;
    std::exception_ptr error;
    try {
      c = cost ? cost(i) : 0;
    } catch (...) {
      error = std::current_exception();
    }
    hold.lock();
    slot.cost = c;
    slot.error = error;
    slot.phase = error ? Phase::kDone : Phase::kWaiting;
    changed.notify_all();
  }

  // Runs waiting task i, which the budget has room for. `hold` as above.
  void Start(std::size_t i, std::unique_lock<std::mutex>& hold) {
    Slot& slot = SlotOf(i);
    slot.phase = Phase::kRunning;
    ++in_flight;
    in_flight_cost += slot.cost;
    hold.unlock();
    std::exception_ptr error;
    State* const outer = std::exchange(t_task_queue, this);
    try {
      NoteThread();
      run(i);
    } catch (...) {
      error = std::current_exception();
    }
    t_task_queue = outer;
    hold.lock();
    --in_flight;
    in_flight_cost -= slot.cost;
    slot.error = error;
    slot.phase = Phase::kDone;
    changed.notify_all();
    StartHelpers();  // the budget it frees may let waiting tasks start
  }

  void Run() override {
    const InEngine inside;
    std::unique_lock hold(lock);
    while (true) {
      if (const std::size_t i = Startable(); i < count) {
        Start(i, hold);
      } else if (Claimable()) {
        Claim(hold);
      } else {
        break;
      }
    }
    --helpers;
  }
};

namespace {
void BandsPostedFromTask(OrderedTaskQueue::State& queue) {
  const std::lock_guard hold(queue.lock);
  queue.changed.notify_all();
}
}  // namespace

OrderedTaskOptions OrderedTaskQueue::Resolved(OrderedTaskOptions options) {
  // Inside the engine's work the caller is the only worker: threads never start threads.
  const unsigned threads = t_depth > 0 ? 1 : unsigned(WorkerThreads());
  options.workers = options.workers == 0 ? threads : std::min(options.workers, threads);
  if (options.lookahead == 0) options.lookahead = std::size_t(options.workers) * 4;
  return options;
}

OrderedTaskQueue::OrderedTaskQueue(std::size_t count, std::function<std::uint64_t(std::size_t)> cost,
                                   std::function<void(std::size_t)> run, OrderedTaskOptions options)
    : count_(count), state_(std::make_unique<State>()) {
  // Until the first ticket is posted no thread knows the state, and the pointer frees it
  // when anything here throws.
  state_->count = count;
  state_->cost = std::move(cost);
  state_->run = std::move(run);
  state_->options = Resolved(options);
  state_->slots.resize(state_->options.lookahead);
  try {
    std::lock_guard hold(state_->lock);
    state_->StartHelpers();
  } catch (...) {
    Stop();  // tickets posted before the failure may be running
    throw;
  }
}

void OrderedTaskQueue::Stop() noexcept {
  bool posted = false;
  {
    std::lock_guard hold(state_->lock);
    state_->stop = true;
    posted = state_->posted;
  }
  state_->changed.notify_all();
  if (posted) Pool::Get().RevokeAndWait(state_.get());
}

OrderedTaskQueue::~OrderedTaskQueue() { Stop(); }

std::size_t OrderedTaskQueue::TakeNext() {
  State& s = *state_;
  std::unique_lock hold(s.lock);
  if (s.next_take >= s.count) throw std::out_of_range("every task has been taken");
  const std::size_t i = s.next_take;
  State::Slot& slot = s.SlotOf(i);
  {
    const InEngine inside;
    // No thread has taken it: the caller costs it rather than wait for one.
    if (s.next_claim == i) s.Claim(hold);
    while (slot.phase != State::Phase::kDone) {
      if (slot.phase == State::Phase::kWaiting && s.Fits(slot.cost)) {
        s.Start(i, hold);  // the caller runs it rather than wait for a thread
        continue;
      }
      // While another thread runs it, the caller helps with the bands of running tasks.
      hold.unlock();
      const bool helped = Pool::Get().HelpWithBands();
      hold.lock();
      if (helped || slot.phase == State::Phase::kDone) continue;
      if (slot.phase == State::Phase::kWaiting && s.Fits(slot.cost)) continue;
      if (Pool::Get().BandsQueued()) continue;
      s.changed.wait(hold);
    }
  }
  const std::exception_ptr error = std::exchange(slot.error, nullptr);
  slot.phase = State::Phase::kFree;
  ++s.next_take;
  s.StartHelpers();
  hold.unlock();
  if (error) std::rethrow_exception(error);
  return i;
}

}  // namespace platform
