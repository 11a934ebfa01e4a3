// Hit counts at and near their maximum. Through the entry points a count
// takes 2^31 training steps to get there (long/hit_count_long_test.cpp,
// label "long"); here the test sets it directly and trains the real network.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <vector>

#include "net/net.h"

namespace kova {

struct NetTestAccess {
  static void SetHits(Net& net, int32_t i, int32_t a) {
    net.a_[i] = a;
    net.weightsCurrent_ = false;
  }
};

namespace {

constexpr double kCentre = 0.0;
constexpr double kFar = 100.0;

// A network of one input with one neuron at kCentre, grown by training.
Net OneNeuron() {
  Net net(nullptr, 1, 0.5, 0.5, 0.0, 1000);
  EXPECT_EQ(net.Train(&kCentre, 0.0, 1), InitialSigma2);
  return net;
}

TEST(HitCount, StopsAtItsMaximum) {
  for (int32_t start : {INT_MAX - 2, INT_MAX - 1, INT_MAX}) {
    Net net = OneNeuron();
    NetTestAccess::SetHits(net, 0, start);
    int64_t expected = start;
    for (int32_t t = 2; t < 6; ++t) {
      EXPECT_EQ(net.Train(&kCentre, 0.0, t), 1.0) << start;
      expected = std::min<int64_t>(expected + 1, INT_MAX);
      EXPECT_EQ(net.NeuronAt(0).A, expected) << start << " at " << t;
    }
  }
}

// Weights are shares of a hit sum that no 32-bit integer holds.
TEST(HitCount, WeightsFromCountsAtTheMaximum) {
  struct Case {
    std::vector<int32_t> hits;
    std::vector<double> weights;
  };
  const Case cases[] = {
      {{INT_MAX, 1}, {INT_MAX / (INT_MAX + 1.0), 1.0 / (INT_MAX + 1.0)}},
      {{INT_MAX, INT_MAX}, {0.5, 0.5}},
      {{INT_MAX, INT_MAX, 0}, {0.5, 0.5, 0.0}},
  };
  for (const Case& c : cases) {
    Net net = OneNeuron();
    for (std::size_t i = 1; i < c.hits.size(); ++i) {
      const double x = kFar * static_cast<double>(i);
      net.Train(&x, 0.0, static_cast<int32_t>(i) + 1);
    }
    ASSERT_EQ(net.Size(), static_cast<int32_t>(c.hits.size()));
    for (std::size_t i = 0; i < c.hits.size(); ++i) {
      NetTestAccess::SetHits(net, static_cast<int32_t>(i), c.hits[i]);
    }
    ASSERT_TRUE(net.CW());
    for (std::size_t i = 0; i < c.hits.size(); ++i) {
      EXPECT_EQ(net.NeuronAt(static_cast<int32_t>(i)).w, c.weights[i])
          << c.hits.size() << " neurons, neuron " << i;
    }
  }
}

}  // namespace
}  // namespace kova
