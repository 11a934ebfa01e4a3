// A hit count driven to its maximum through the entry points: 2^31 training
// steps, some minutes in the Release build. It runs only when asked for (ctest
// label "long", scripts/test-limits.sh --long); net/hit_count_test.cpp covers
// the same limit in milliseconds by starting the count near it.
#include <climits>

#include "fixture.h"

namespace {

using HitCountLongTest = KovaTest;

// A one-neuron network absorbs the same input again and again: 2^31 - 2
// hits take the count from 1 to its maximum, where it must stay.
TEST_F(HitCountLongTest, StopsAtItsMaximumThroughTheApi) {
  Create(a_, 1, 0.5, 0.5);
  const double x = 0.0;
  ASSERT_EQ(TrainNet(a_, &x, 0, 0), 50.0);
  for (int hits = 1; hits < INT_MAX; ++hits) {
    if (TrainNet(a_, &x, 0, hits) != 1.0) FAIL() << "absorbing hit " << hits;
  }
  ASSERT_EQ(GetA(a_, 0), INT_MAX);
  for (int more = 0; more < 3; ++more) {
    EXPECT_EQ(TrainNet(a_, &x, 0, INT_MAX), 1.0);
    EXPECT_EQ(GetA(a_, 0), INT_MAX);
  }
  const double far = 100.0;
  ASSERT_EQ(TrainNet(a_, &far, 0, INT_MAX), 50.0);
  EXPECT_EQ(CW(a_), KOVA_OK);
  EXPECT_EQ(Getw(a_, 0), INT_MAX / (INT_MAX + 1.0));
  EXPECT_EQ(Getw(a_, 1), 1.0 / (INT_MAX + 1.0));
}

}  // namespace
