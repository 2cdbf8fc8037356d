/*
 * Feeds each computed frame position into the next call, as NextFramePosition requires, and
 * compares the chain with a table and then with a closed formula.
 */
#include "browser/core/grid_layout.h"

#include <gtest/gtest.h>

namespace browser {
namespace {

TEST(GridLayout, FirstTwentyFrames) {
  const FramePosition expected[20] = {{10, 10},   {120, 10},  {230, 10},  {340, 10},  {450, 10},  {560, 10}, {10, 130},
                                      {120, 130}, {230, 130}, {340, 130}, {450, 130}, {560, 130}, {10, 250}, {120, 250},
                                      {230, 250}, {340, 250}, {450, 250}, {560, 250}, {10, 370},  {120, 370}};
  FramePosition prev;
  for (int n = 1; n <= 20; ++n) {
    SCOPED_TRACE(n);
    prev = NextFramePosition(n, prev);
    EXPECT_EQ(prev, expected[n - 1]);
  }
}

TEST(GridLayout, EveryFrameOnItsColumnAndRow) {
  FramePosition prev;
  for (int n = 1; n <= 200000; ++n) {  // the arrays grow with the folder
    prev = NextFramePosition(n, prev);
    // For n = 13 the column is 12 % 6 = 0 and the row 12 / 6 = 2, giving (10, 250).
    ASSERT_EQ(prev, (FramePosition{10 + 110 * ((n - 1) % 6), 10 + 120 * ((n - 1) / 6)})) << n;
  }
}

}  // namespace
}  // namespace browser
