// The registry's count of places in use, against a plain vector of flags,
// through appends, removals in every order and restarts.
#include "api/live_positions.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// With flags 1, 0, 1, LiveBefore must give 0, 1, 1 and then 2 at the end, and PositionOfLive must
// map 0 to 0 and 1 to 2.
void ExpectSame(const kova::LivePositions& live, const std::vector<bool>& in) {
  std::size_t before = 0;
  for (std::size_t p = 0; p < in.size(); ++p) {
    ASSERT_EQ(live.LiveBefore(p), before) << "position " << p;
    if (in[p]) {
      ASSERT_EQ(live.PositionOfLive(before), p) << "index " << before;
      ++before;
    }
  }
  ASSERT_EQ(live.LiveBefore(in.size()), before);
}

TEST(LivePositions, AgreeWithFlagsThroughRandomChanges) {
  kova::LivePositions live;
  std::vector<bool> in;
  std::mt19937 random(99);
  for (int step = 0; step < 3000; ++step) {
    const unsigned what = random() % 16;
    // An empty vector forces an append, so the modulo by in.size() below never divides by zero.
    if (what < 9 || in.empty()) {
      live.ReserveOneMore();
      live.Append();
      in.push_back(true);
    } else if (what < 15) {
      const std::size_t p = random() % in.size();
      // A killed position keeps its slot, so it can be drawn again; Kill is called only on live
      // ones.
      if (in[p]) live.Kill(p);
      in[p] = false;
    } else {
      std::size_t left = 0;
      for (bool b : in) left += b;
      live.Restart(left);
      in.assign(left, true);
    }
    // A failed ASSERT returns only from ExpectSame; this wrapper ends the test too.
    ASSERT_NO_FATAL_FAILURE(ExpectSame(live, in)) << "step " << step;
  }
}

}  // namespace
