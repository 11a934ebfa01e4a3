// A network rebuilt from its recorded state in one operation behaves as the
// network that training grew: the same records, and the same results from
// every later operation. The counts of neurons fill no whole group of lanes,
// so that a scan over room the rebuild did not make is an error that
// AddressSanitizer reports.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "bits.h"
#include "net/net.h"

namespace kova {
namespace {

constexpr int32_t kInputs = 2;

Net Grown(int32_t neurons) {
  Net net(nullptr, kInputs, 0.5, 0.5, 0.0, 1000);
  for (int32_t i = 0; i < neurons; ++i) {
    const double x[kInputs] = {10.0 * i, -3.0 * i};
    net.Train(x, i, i + 1);
  }
  return net;
}

RecordedState Recorded(const Net& net) {
  RecordedState state{net.Target(), {}, {}, {}};
  for (int32_t k = 0; k < kInputs; ++k) state.x.push_back(net.X(k));
  for (int32_t i = 0; i < net.Size(); ++i) {
    state.neurons.push_back(net.NeuronAt(i));
    for (int32_t k = 0; k < kInputs; ++k) state.centres.push_back(net.Mu(i, k));
  }
  return state;
}

void ExpectSameRecords(const Net& a, const Net& b) {
  ASSERT_EQ(a.Size(), b.Size());
  EXPECT_EQ(Bits(a.Target()), Bits(b.Target()));
  for (int32_t k = 0; k < kInputs; ++k) EXPECT_EQ(Bits(a.X(k)), Bits(b.X(k)));
  for (int32_t i = 0; i < a.Size(); ++i) {
    const Neuron na = a.NeuronAt(i);
    const Neuron nb = b.NeuronAt(i);
    EXPECT_EQ(na.Born, nb.Born) << i;
    EXPECT_EQ(Bits(na.Sigma2), Bits(nb.Sigma2)) << i;
    EXPECT_EQ(na.A, nb.A) << i;
    EXPECT_EQ(Bits(na.w), Bits(nb.w)) << i;
    for (int32_t k = 0; k < kInputs; ++k) {
      EXPECT_EQ(Bits(a.Mu(i, k)), Bits(b.Mu(i, k))) << i << " " << k;
    }
  }
}

TEST(Restore, GivesTheNetworkTrainingGrew) {
  for (int32_t neurons : {0, 1, 5}) {
    SCOPED_TRACE(neurons);
    Net grown = Grown(neurons);
    grown.CW();
    Net restored(nullptr, kInputs, 0.5, 0.5, 0.0, 1000, Recorded(grown));
    ExpectSameRecords(grown, restored);
    EXPECT_EQ(Bits(restored.Out()), Bits(grown.Out()));

    grown.Shrink();
    restored.Shrink();
    const double x[kInputs] = {1.0, 2.0};
    EXPECT_EQ(Bits(restored.Train(x, 7.0, 99)), Bits(grown.Train(x, 7.0, 99)));
    ExpectSameRecords(grown, restored);
  }
}

}  // namespace
}  // namespace kova
