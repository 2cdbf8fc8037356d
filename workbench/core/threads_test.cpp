// Every command of the table under the engine's thread count: one thread means the
// calling thread only (no thread started, by the engine or by the command itself), and
// the pictures never depend on the count.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/parallel.h"
#include "platform/testing/thread_count.h"
#include "workbench/core/test_pictures.h"
#include "workbench/core/workbench.h"

namespace workbench {
namespace {

// Large enough for every command to have many bands when small work is shared out.
platform::TBitmap Source() {
  std::mt19937 rng(13);
  return testing::RandomPicture(rng, 301, 203);
}

platform::TBitmap RunCommand(const CommandInfo& c, const platform::TBitmap& src) {
  Workbench wb;
  testing::Open(wb, src);
  (wb.*c.handler)();
  return wb.picture.Bitmap();
}

TEST(Threads, OneThreadRunsEveryCommandOnTheCaller) {
  const platform::TBitmap src = Source();
  const testing::ThreadLimit one(1);  // small work shared too: only the count holds it back
  for (const CommandInfo* c = Commands(); c->cli_name; ++c) {
    SCOPED_TRACE(c->cli_name);
    platform::MarkEngineThreads();
    const platform::test_support::ThreadCensus before;
    RunCommand(*c, src);
    const int threads = platform::EngineThreadsSinceMark();
    EXPECT_LE(threads, 1);
    if (threads == 1) {
      EXPECT_TRUE(platform::CallerRanSinceMark());
    }
    // The process's own count: a thread of the command's own, joined or not, shows here.
    EXPECT_EQ(platform::test_support::ThreadsStarted(), before.started);
    EXPECT_LE(platform::test_support::ThreadsAlive(), before.alive);
  }
}

TEST(Threads, EveryCommandGivesTheSamePictureForAnyCount) {
  const platform::TBitmap src = Source();
  for (const CommandInfo* c = Commands(); c->cli_name; ++c) {
    SCOPED_TRACE(c->cli_name);
    platform::TBitmap want;
    {
      const testing::ThreadLimit one(1);
      want = RunCommand(*c, src);
    }
    for (const int threads : {2, 3, 8}) {
      const testing::ThreadLimit limit(threads);
      const platform::TBitmap got = RunCommand(*c, src);
      EXPECT_EQ(got.PixelFormat(), want.PixelFormat()) << threads << " threads";
      EXPECT_EQ(testing::FirstDifference(got, want), "") << threads << " threads";
    }
  }
}

}  // namespace
}  // namespace workbench
