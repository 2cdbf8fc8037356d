#include "platform/parallel.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/testing/thread_count.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

TEST(CpuQuota, CpuMaxAndCfsTexts) {
  const std::pair<const char*, std::optional<int>> cpu_max[] = {
      {"max 100000\n", std::nullopt}, {"150000 100000\n", 2},       {"200000 100000", 2},
      {"100000 100000", 1},           {"50000 100000", 1},          {"1 100000", 1},
      {"1500000 100000", 15},         {"", std::nullopt},           {"150000", std::nullopt},
      {"abc 100000", std::nullopt},   {"0 100000", std::nullopt},   {"-5 100000", std::nullopt},
      {"150000 0", std::nullopt},     {"150000 1e5", std::nullopt},
  };
  for (const auto& [text, want] : cpu_max) {
    SCOPED_TRACE(text);
    EXPECT_EQ(CpuLimitFromCpuMax(text), want);
  }
  const std::tuple<const char*, const char*, std::optional<int>> cfs[] = {
      {"-1\n", "100000\n", std::nullopt}, {"250000\n", "100000\n", 3},  {"100000", "100000", 1},
      {"x", "100000", std::nullopt},      {"200000", "", std::nullopt},
  };
  for (const auto& [quota, period, want] : cfs) {
    SCOPED_TRACE(std::string(quota) + " / " + period);
    EXPECT_EQ(CpuLimitFromCfs(quota, period), want);
  }
}

// The cgroup files as a map: the limit is the smallest along the path to the root.
TEST(CpuQuota, SmallestLimitAlongTheCgroupPath) {
  struct Case {
    const char* name;
    const char* proc_self_cgroup;
    std::map<std::string, std::string> files;
    std::optional<int> want;
  };
  const Case cases[] = {
      {"v2 without quota",
       "0::/user.slice/app.scope\n",
       {{"/sys/fs/cgroup/user.slice/cpu.max", "max 100000\n"}},
       std::nullopt},
      {"v2 quota on the parent",
       "0::/user.slice/app.scope\n",
       {{"/sys/fs/cgroup/user.slice/app.scope/cpu.max", "max 100000\n"},
        {"/sys/fs/cgroup/user.slice/cpu.max", "300000 100000\n"}},
       3},
      {"v2 the smaller of two",
       "0::/a/b\n",
       {{"/sys/fs/cgroup/a/b/cpu.max", "400000 100000"}, {"/sys/fs/cgroup/a/cpu.max", "250000 100000"}},
       3},
      {"v2 root of a container", "0::/\n", {{"/sys/fs/cgroup/cpu.max", "200000 100000\n"}}, 2},
      {"v1 cpu controller",
       "5:memory:/docker/x\n4:cpu,cpuacct:/docker/x\n",
       {{"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/docker/x/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_quota_us", "150000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/cpu.cfs_period_us", "100000\n"}},
       2},
      {"v1 other controllers only",
       "5:memory:/x\n",
       {{"/sys/fs/cgroup/memory/x/cpu.cfs_quota_us", "100000"},
        {"/sys/fs/cgroup/memory/x/cpu.cfs_period_us", "100000"}},
       std::nullopt},
      {"nothing readable", "0::/x\n", {}, std::nullopt},
      {"malformed lines", "garbage\n0:/x\n::relative\n", {{"/sys/fs/cgroup/cpu.max", "100000 100000"}}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto read = [&](const std::string& path) -> std::optional<std::string> {
      const auto it = c.files.find(path);
      if (it == c.files.end()) return std::nullopt;
      return it->second;
    };
    EXPECT_EQ(CgroupCpuLimit(c.proc_self_cgroup, read), c.want);
  }
}

// AvailableCpus from what it reads: the affinity's count, cut by the cgroup's quota.
TEST(CpuQuota, AvailableCpusFromTheAffinityAndTheCgroup) {
  struct Case {
    const char* name;
    int affinity;
    std::map<std::string, std::string> files;
    int want;
  };
  const Case cases[] = {
      {"no cgroup file", 6, {}, 6},
      {"v2 without quota", 6, {{"/proc/self/cgroup", "0::/a\n"}, {"/sys/fs/cgroup/a/cpu.max", "max 100000\n"}}, 6},
      {"v2 quota below the affinity",
       8,
       {{"/proc/self/cgroup", "0::/a\n"}, {"/sys/fs/cgroup/a/cpu.max", "250000 100000\n"}},
       3},
      {"v2 quota above the affinity",
       2,
       {{"/proc/self/cgroup", "0::/a\n"}, {"/sys/fs/cgroup/a/cpu.max", "1600000 100000\n"}},
       2},
      {"v2 quota below one CPU", 4, {{"/proc/self/cgroup", "0::/\n"}, {"/sys/fs/cgroup/cpu.max", "20000 100000\n"}}, 1},
      {"v1 quota on the parent",
       16,
       {{"/proc/self/cgroup", "3:cpu,cpuacct:/x/y\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_quota_us", "400000\n"},
        {"/sys/fs/cgroup/cpu,cpuacct/x/cpu.cfs_period_us", "100000\n"}},
       4},
      {"an empty mask counts as one", 0, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    const CpuSources sources{[&] { return c.affinity; },
                             [&](const std::string& path) -> std::optional<std::string> {
                               asked.push_back(path);
                               const auto it = c.files.find(path);
                               if (it == c.files.end()) return std::nullopt;
                               return it->second;
                             }};
    EXPECT_EQ(CpusFrom(sources), c.want);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.front(), "/proc/self/cgroup");
  }
}

// The system's sources: the affinity is the calling thread's mask (a thread bound to one
// CPU counts one), the files are the files; AvailableCpus is what they give.
TEST(CpuQuota, SystemSourcesReadTheMaskAndTheFiles) {
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &mine)) cpus.push_back(cpu);
  ASSERT_FALSE(cpus.empty());
  const CpuSources system = SystemCpuSources();
  EXPECT_EQ(system.affinity_cpus(), int(cpus.size()));
  for (const std::size_t n : {std::size_t(1), std::size_t(2), cpus.size()}) {
    if (n > cpus.size()) continue;
    SCOPED_TRACE(std::to_string(n) + " CPUs in the mask");
    int seen = 0;
    std::thread bound([&] {
      cpu_set_t set;
      CPU_ZERO(&set);
      for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &set);
      if (sched_setaffinity(0, sizeof set, &set) == 0) seen = system.affinity_cpus();
    });
    bound.join();
    EXPECT_EQ(seen, int(n));
  }
  EXPECT_TRUE(system.read("/proc/self/cgroup").has_value());
  EXPECT_FALSE(system.read("/proc/self/no such file").has_value());
  EXPECT_EQ(AvailableCpus(), CpusFrom(system));
}

TEST(WorkerThreads, ThreadCountOption) {
  const std::pair<const char*, std::optional<int>> cases[] = {
      {"1", 1},
      {"8", 8},
      {"9999", 9999},
      {"0", std::nullopt},
      {"10000", std::nullopt},
      {"-2", std::nullopt},
      {"+2", std::nullopt},
      {"", std::nullopt},
      {"2x", std::nullopt},
      {" 2", std::nullopt},
  };
  for (const auto& [text, want] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParseThreadCount(text), want);
  }
}

TEST(WorkerThreads, FollowsTheAffinityAndTheOverride) {
  cpu_set_t set;
  ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  EXPECT_GE(AvailableCpus(), 1);
  EXPECT_LE(AvailableCpus(), CPU_COUNT(&set));
  EXPECT_EQ(WorkerThreads(), AvailableCpus());
  {
    const WorkerThreadsScope three(3);
    EXPECT_EQ(WorkerThreads(), 3);
    {
      const WorkerThreadsScope one(1);
      EXPECT_EQ(WorkerThreads(), 1);
    }
    EXPECT_EQ(WorkerThreads(), 3);
  }
  EXPECT_EQ(WorkerThreads(), AvailableCpus());
}

// Every row in exactly one band, bands in range, whatever the sizes and thread counts.
TEST(ParallelRows, EveryRowOnce) {
  const std::pair<int, std::uint64_t> works[] = {{1, 1},          {7, 100},        {1000, 1 << 10},  {1000, 64 << 20},
                                                 {4000, 1 << 30}, {3, 1ull << 40}, {100000, 1 << 25}};
  for (const int threads : {1, 2, 3, 8}) {
    for (const SmallWork small : {SmallWork::kOnCaller, SmallWork::kShared}) {
      const WorkerThreadsScope scope(threads, small);
      for (const auto& [rows, cost] : works) {
        SCOPED_TRACE(std::to_string(rows) + " rows, cost " + std::to_string(cost) + ", " + std::to_string(threads) +
                     " threads");
        std::vector<std::atomic<int>> seen(static_cast<std::size_t>(rows));
        std::atomic<int> bad{0};
        ParallelRows(rows, cost, [&](int begin, int end) {
          if (begin < 0 || end > rows || begin >= end) ++bad;
          for (int r = begin; r < end; ++r) ++seen[std::size_t(r)];
        });
        EXPECT_EQ(bad.load(), 0);
        EXPECT_EQ(std::count_if(seen.begin(), seen.end(), [](const std::atomic<int>& n) { return n != 1; }), 0);
      }
    }
  }
  bool called = false;
  ParallelRows(0, 1 << 30, [&](int, int) { called = true; });
  EXPECT_FALSE(called);
}

// Below the cost threshold: one call on the calling thread, whatever the count.
TEST(ParallelRows, SmallWorkStaysOnTheCaller) {
  const WorkerThreadsScope scope(8);
  std::vector<std::pair<int, int>> calls;
  std::thread::id who;
  ParallelRows(500, 500 * 1000, [&](int begin, int end) {
    calls.emplace_back(begin, end);
    who = std::this_thread::get_id();
  });
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], std::make_pair(0, 500));
  EXPECT_EQ(who, std::this_thread::get_id());
}

// The distinct threads that run the bands of a job shared among `threads`: each band is
// held until that many threads are in, so every thread the engine gives has joined before
// any band ends, and one more would be there to be seen.
int ThreadsJoining(int threads) {
  const WorkerThreadsScope scope(threads, SmallWork::kShared);
  std::mutex lock;
  std::condition_variable arrived;
  std::set<std::thread::id> ids;
  MarkEngineThreads();
  // Not a timing: the threads come as soon as they are scheduled. The limit only turns a
  // thread that never comes into a wrong count instead of a hang.
  const auto give_up = std::chrono::steady_clock::now() + 30s;
  ParallelRows(1000, 1000, [&](int, int) {
    std::unique_lock hold(lock);
    ids.insert(std::this_thread::get_id());
    arrived.notify_all();
    arrived.wait_until(hold, give_up, [&] { return int(ids.size()) >= threads; });
  });
  EXPECT_EQ(EngineThreadsSinceMark(), int(ids.size()));
  EXPECT_TRUE(CallerRanSinceMark());
  return int(ids.size());
}

TEST(ParallelRows, UsesTheThreadsSetAndNoMore) {
  for (const int threads : {1, 2, 4}) EXPECT_EQ(ThreadsJoining(threads), threads);
}

// Under one thread no thread is started, whatever the work and the tasks ask for.
TEST(ParallelRows, OneThreadStartsNoThread) {
  const WorkerThreadsScope one(1, SmallWork::kShared);
  const test_support::ThreadCensus before;
  std::atomic<int> rows{0};
  ParallelRows(5000, std::uint64_t(1) << 32, [&](int begin, int end) { rows += end - begin; });
  OrderedTasks<int> tasks(
      20, [](std::size_t) { return 1; }, [](std::size_t i) { return int(i); }, {.workers = 4});
  for (int i = 0; i < 20; ++i) EXPECT_EQ(tasks.TakeNext(), i);
  EXPECT_EQ(rows.load(), 5000);
  EXPECT_EQ(test_support::ThreadsStarted(), before.started);
  // None more alive (fewer, if a thread joined before the test was still leaving).
  EXPECT_LE(test_support::ThreadsAlive(), before.alive);
}

// The census itself: a thread started and joined is counted, as is one still alive.
// (A joined thread may stay in /proc/self/task for a moment after join returns, so the
// living are compared only while a thread is known to be alive.)
TEST(ParallelRows, TheThreadCensusSeesEveryThread) {
  const test_support::ThreadCensus before;
  std::thread([] {}).join();
  EXPECT_EQ(test_support::ThreadsStarted(), before.started + 1);
  std::mutex lock;
  std::condition_variable cv;
  bool started = false, go = false;
  std::thread waiting([&] {
    std::unique_lock hold(lock);
    started = true;
    cv.notify_all();
    cv.wait(hold, [&] { return go; });
  });
  {
    std::unique_lock hold(lock);
    cv.wait(hold, [&] { return started; });
    // This thread and the waiting one, at least (others may still be leaving).
    EXPECT_GE(test_support::ThreadsAlive(), 2);
    go = true;
  }
  cv.notify_all();
  waiting.join();
  EXPECT_EQ(test_support::ThreadsStarted(), before.started + 2);
}

TEST(ParallelRows, AnExceptionInABandReachesTheCaller) {
  for (const int threads : {1, 4}) {
    const WorkerThreadsScope scope(threads, SmallWork::kShared);
    std::atomic<int> after{0};
    try {
      ParallelRows(1000, 1000, [&](int begin, int end) {
        if (begin <= 500 && 500 < end) throw std::runtime_error("row 500");
        after += end - begin;
      });
      ADD_FAILURE() << "nothing thrown on " << threads << " threads";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "row 500");
    }
    EXPECT_LT(after.load(), 1000);
    // The engine is usable afterwards.
    std::atomic<int> rows{0};
    ParallelRows(100, 100, [&](int begin, int end) { rows += end - begin; });
    EXPECT_EQ(rows.load(), 100);
  }
}

// A call from inside a band runs there: on the band's thread, in one piece, and no thread
// beyond the count ever runs a band.
TEST(ParallelRows, NestedCallsStayOnTheirThread) {
  const WorkerThreadsScope scope(3, SmallWork::kShared);
  std::atomic<int> split{0}, moved{0}, inner_rows{0};
  MarkEngineThreads();
  ParallelRows(30, std::uint64_t(1) << 30, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      const std::thread::id outer = std::this_thread::get_id();
      int calls = 0;
      ParallelRows(200, std::uint64_t(1) << 30, [&](int b, int e) {
        ++calls;
        inner_rows += e - b;
        if (std::this_thread::get_id() != outer) ++moved;
      });
      if (calls != 1) ++split;
    }
  });
  EXPECT_EQ(inner_rows.load(), 30 * 200);
  EXPECT_EQ(split.load(), 0);
  EXPECT_EQ(moved.load(), 0);
  EXPECT_LE(EngineThreadsSinceMark(), 3);
}

// ---------------------------------------------------------------------------------------

// What runs at once: the costs and the number of tasks, and the worst of each seen.
struct Flight {
  std::mutex lock;
  std::uint64_t cost = 0, max_cost = 0;
  int running = 0, max_running = 0;
  bool big_not_alone = false;  // a task above `big` ran beside another
  void Enter(std::uint64_t c, std::uint64_t big) {
    const std::lock_guard hold(lock);
    cost += c;
    ++running;
    if (running > 1 && cost > big) big_not_alone = true;
    if (cost <= big) max_cost = std::max(max_cost, cost);
    max_running = std::max(max_running, running);
  }
  void Leave(std::uint64_t c) {
    const std::lock_guard hold(lock);
    cost -= c;
    --running;
  }
};

TEST(OrderedTasks, ResultsInOrderWithinBudgetAndLookahead) {
  for (const int threads : {1, 2, 8}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const WorkerThreadsScope scope(threads);
    Flight flight;
    std::atomic<int> taken{0}, too_early{0};
    constexpr std::size_t kLookahead = 5;
    // Task costs 10..40; a budget of 60 lets at most a few run at once; task 13 costs more
    // than the budget and must run alone.
    auto cost = [](std::size_t i) -> std::uint64_t { return i == 13 ? 100 : 10 + (i * 7) % 31; };
    auto run = [&](std::size_t i) {
      // Task i may start once task i − lookahead is being taken (`taken` counts it after).
      if (int(i) > taken + int(kLookahead)) ++too_early;
      flight.Enter(cost(i), 60);
      std::this_thread::sleep_for(1ms);
      flight.Leave(cost(i));
      return "task " + std::to_string(i);
    };
    OrderedTasks<std::string> tasks(40, cost, run, {.workers = 0, .lookahead = kLookahead, .budget = 60});
    ASSERT_EQ(tasks.Size(), 40u);
    for (int i = 0; i < 40; ++i) {
      ASSERT_EQ(tasks.TakeNext(), "task " + std::to_string(i));
      ++taken;
    }
    EXPECT_THROW(tasks.TakeNext(), std::out_of_range);
    EXPECT_EQ(too_early.load(), 0);
    EXPECT_LE(flight.max_cost, 60u);
    EXPECT_FALSE(flight.big_not_alone);
    EXPECT_LE(flight.max_running, std::min(threads, int(kLookahead)));
    if (threads == 1) {
      EXPECT_EQ(flight.max_running, 1);
    }
  }
}

// One thread: every task runs on the caller, when it is taken, also when four workers are
// asked for.
TEST(OrderedTasks, OneThreadRunsEverythingOnTheCaller) {
  const WorkerThreadsScope scope(1);
  EXPECT_EQ(OrderedTaskQueue::Resolved({.workers = 4}).workers, 1u);
  EXPECT_EQ(OrderedTaskQueue::Resolved({.workers = 4}).lookahead, 4u);
  for (const unsigned workers : {0u, 4u}) {
    SCOPED_TRACE(std::to_string(workers) + " workers asked for");
    MarkEngineThreads();
    const test_support::ThreadCensus before;
    std::vector<std::thread::id> ran;
    OrderedTasks<int> tasks(
        6, [](std::size_t) { return 1; },
        [&](std::size_t i) {
          ran.push_back(std::this_thread::get_id());
          return int(i) * 3;
        },
        {.workers = workers});
    for (int i = 0; i < 6; ++i) EXPECT_EQ(tasks.TakeNext(), i * 3);
    EXPECT_EQ(ran, std::vector<std::thread::id>(6, std::this_thread::get_id()));
    EXPECT_EQ(EngineThreadsSinceMark(), 1);
    EXPECT_EQ(test_support::ThreadsStarted(), before.started);
  }
}

// The workers asked for, within the thread count; the lookahead four per worker.
TEST(OrderedTasks, WorkersResolvedWithinTheThreadCount) {
  const struct {
    int threads;
    unsigned asked, workers;
    std::size_t lookahead;
  } cases[] = {{1, 0, 1, 4}, {1, 4, 1, 4}, {3, 0, 3, 12}, {3, 8, 3, 12}, {8, 4, 4, 16}, {8, 0, 8, 32}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.asked) + " workers asked for on " + std::to_string(c.threads) + " threads");
    const WorkerThreadsScope scope(c.threads);
    const OrderedTaskOptions got = OrderedTaskQueue::Resolved({.workers = c.asked});
    EXPECT_EQ(got.workers, c.workers);
    EXPECT_EQ(got.lookahead, c.lookahead);
    EXPECT_EQ(OrderedTaskQueue::Resolved({.workers = c.asked, .lookahead = 3}).lookahead, 3u);
  }
}

// Made inside a band or inside a task, ordered tasks run on the thread that takes them:
// one worker, whatever was asked for.
TEST(OrderedTasks, InsideABandOrATaskEveryTaskRunsOnTheCaller) {
  const WorkerThreadsScope scope(4, SmallWork::kShared);
  // The tasks of a queue made here, taken here: how many ran on another thread.
  auto tasks_elsewhere = [] {
    const std::thread::id me = std::this_thread::get_id();
    OrderedTasks<std::thread::id> inner(
        12, [](std::size_t) { return 1; }, [](std::size_t) { return std::this_thread::get_id(); }, {.workers = 4});
    int elsewhere = 0;
    for (int i = 0; i < 12; ++i) elsewhere += inner.TakeNext() != me;
    return elsewhere;
  };
  std::atomic<int> elsewhere{0}, bad_workers{0};
  ParallelRows(16, std::uint64_t(1) << 30, [&](int begin, int end) {
    for (int r = begin; r < end; ++r) {
      if (OrderedTaskQueue::Resolved({.workers = 4}).workers != 1) ++bad_workers;
      elsewhere += tasks_elsewhere();
    }
  });
  EXPECT_EQ(bad_workers.load(), 0);
  EXPECT_EQ(elsewhere.load(), 0);
  OrderedTasks<int> outer(
      6, [](std::size_t) { return 1; },
      [&](std::size_t) {
        if (OrderedTaskQueue::Resolved({.workers = 4}).workers != 1) ++bad_workers;
        return tasks_elsewhere();
      },
      {.workers = 4});
  for (int i = 0; i < 6; ++i) EXPECT_EQ(outer.TakeNext(), 0);
  EXPECT_EQ(bad_workers.load(), 0);
}

// A queue that cannot be made (its ring of slots too large to hold) raises the error and
// leaves nothing behind: no task runs, its state is freed (the leak checker of the
// sanitizer build sees to that), and the engine goes on.
TEST(OrderedTasks, AQueueThatCannotBeMadeLeavesNothing) {
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const WorkerThreadsScope scope(threads);
    std::atomic<int> ran{0};
    EXPECT_THROW(OrderedTaskQueue(
                     3, [](std::size_t) { return 1; }, [&](std::size_t) { ++ran; }, {.lookahead = SIZE_MAX}),
                 std::length_error);
    EXPECT_EQ(ran.load(), 0);
    OrderedTasks<int> tasks(
        3, [](std::size_t) { return 1; }, [](std::size_t i) { return int(i) + 1; });
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tasks.TakeNext(), i + 1);
  }
}

// A task's exception, or its cost's, comes with its result; the others are unaffected.
TEST(OrderedTasks, ExceptionsComeWithTheirResult) {
  for (const int threads : {1, 4}) {
    const WorkerThreadsScope scope(threads);
    OrderedTasks<int> tasks(
        6,
        [](std::size_t i) -> std::uint64_t {
          if (i == 4) throw std::runtime_error("cost 4");
          return 1;
        },
        [](std::size_t i) {
          if (i == 2) throw std::runtime_error("task 2");
          return int(i);
        });
    EXPECT_EQ(tasks.TakeNext(), 0);
    EXPECT_EQ(tasks.TakeNext(), 1);
    try {
      tasks.TakeNext();
      ADD_FAILURE() << "task 2 did not throw";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "task 2");
    }
    EXPECT_EQ(tasks.TakeNext(), 3);
    EXPECT_THROW(tasks.TakeNext(), std::runtime_error);
    EXPECT_EQ(tasks.TakeNext(), 5);
  }
}

// Destroyed early: no task starts after it, those running finish, nothing is left behind.
TEST(OrderedTasks, DestructionStopsAfterTheRunningTasks) {
  const WorkerThreadsScope scope(4);
  std::atomic<int> started{0}, finished{0};
  {
    OrderedTasks<int> tasks(
        1000, [](std::size_t) { return 1; },
        [&](std::size_t i) {
          ++started;
          std::this_thread::sleep_for(2ms);
          ++finished;
          return int(i);
        },
        {.workers = 4, .lookahead = 8});
    EXPECT_EQ(tasks.TakeNext(), 0);
    EXPECT_EQ(tasks.TakeNext(), 1);
  }
  EXPECT_EQ(started.load(), finished.load());
  EXPECT_LE(started.load(), 2 + 8);
}

// Bands that wait (for at most `patience`) until `wanted` threads are in, called from
// inside a task: the distinct threads that ran them.
int ThreadsJoiningFromTask(int wanted, std::chrono::milliseconds patience) {
  std::atomic<int> arrived{0};
  std::mutex lock;
  std::set<std::thread::id> ids;
  const auto until = std::chrono::steady_clock::now() + patience;
  ParallelRows(64, 64, [&](int, int) {
    {
      const std::lock_guard hold(lock);
      if (ids.insert(std::this_thread::get_id()).second) ++arrived;
    }
    while (arrived < wanted && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  });
  return int(ids.size());
}

// A task that runs alone shares its bands with every thread of the count: the tasks that
// wait for the budget hold no thread, and the caller waiting for the result helps too.
TEST(OrderedTasks, ATaskAloneSharesItsBandsWithEveryThread) {
  for (const int threads : {2, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    const WorkerThreadsScope scope(threads, SmallWork::kShared);
    // Each task costs the whole budget, so each runs alone while the others wait.
    OrderedTasks<int> tasks(
        3, [](std::size_t) { return 100; }, [&](std::size_t) { return ThreadsJoiningFromTask(threads, 5000ms); },
        {.workers = 0, .lookahead = 0, .budget = 100});
    for (int i = 0; i < 3; ++i) EXPECT_EQ(tasks.TakeNext(), threads) << "task " << i;
  }
}

// Tasks side by side share their bands with the threads that are free: never more threads
// at work at once than the count, and a band's own nested call stays on its thread.
TEST(OrderedTasks, BandsOfTasksSideBySideStayWithinTheCount) {
  const WorkerThreadsScope scope(4, SmallWork::kShared);
  std::atomic<int> busy{0}, most{0}, moved{0};
  OrderedTasks<int> tasks(
      24, [](std::size_t) { return 1; },
      [&](std::size_t i) {
        int rows = 0;
        std::mutex lock;
        ParallelRows(40, std::uint64_t(1) << 30, [&](int begin, int end) {
          const int now = ++busy;
          for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          const std::thread::id outer = std::this_thread::get_id();
          ParallelRows(10, std::uint64_t(1) << 30, [&](int, int) { moved += std::this_thread::get_id() != outer; });
          std::this_thread::sleep_for(100us);
          {
            const std::lock_guard hold(lock);
            rows += end - begin;
          }
          --busy;
        });
        return rows + int(i) * 1000;
      });
  for (int i = 0; i < 24; ++i) EXPECT_EQ(tasks.TakeNext(), 40 + i * 1000);
  EXPECT_LE(most.load(), 4);
  EXPECT_EQ(moved.load(), 0);
}

}  // namespace
}  // namespace platform
