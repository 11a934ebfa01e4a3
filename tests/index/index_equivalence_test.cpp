// The library gives the same bits with the spatial index off, on and left to
// choose, on networks large enough that the index and its choices matter.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "index_twins.h"
#include "kernels/activation.h"
#include "kernels/kernels.h"

namespace kova {

// The log output through the index alone, without the full scan it falls
// back on.
struct NetTestAccess {
  static bool IndexedLogOut(Net& net, double& result) {
    return net.IndexedLogOut(result);
  }
};

namespace {

using index_twins::Scenario;
using index_twins::Style;
using index_twins::Twins;

class IndexEquivalence : public ::testing::TestWithParam<Scenario> {};

TEST_P(IndexEquivalence, GivesTheBitsOfTheFullScan) {
  const Scenario& s = GetParam();
  for (uint64_t seed : {1, 2}) {
    Twins twins(seed, s);
    EXPECT_EQ(twins.Run(), "") << Describe(s) << ", seed " << seed;
  }
}

// Threshold 1 grows a neuron for every input (twins of width 0.0 on the
// lattice); 0.5 absorbs most; 1e-300 lets activations far below the normal
// range win.
INSTANTIATE_TEST_SUITE_P(
    Networks, IndexEquivalence,
    ::testing::Values(
        Scenario{1, 0.5, 0.999, 0.0, 100000, Style::kUniform, 3000, 6000, 500},
        Scenario{2, 0.5, 0.999, 0.0001, 100000, Style::kUniform, 3000, 6000,
                 500},
        Scenario{2, 0.5, 0.999, 0.0, 100000, Style::kClusters, 3000, 6000, 500},
        Scenario{2, 0.3, 1.0, 0.0, 100000, Style::kLattice, 2500, 5000, 500},
        Scenario{3, 0.9, 0.5, 0.0, 4000, Style::kLattice, 2000, 6000, 500},
        Scenario{3, 0.5, 1e-300, 0.0, 100000, Style::kUniform, 1500, 4000, 500},
        Scenario{8, 0.5, 0.999, 0.0, 100000, Style::kClusters, 2000, 4000, 500},
        Scenario{16, 0.5, 0.9, 0.0, 100000, Style::kClusters, 1500, 3000, 500},
        Scenario{100, 0.5, 0.999, 0.0, 100000, Style::kUniform, 300, 600,
                 500}));

// The width at which a neuron at squared distance 1.0 from the point has
// exactly this exponent, searched among the widths near the real one.
double WidthGiving(double exponent) {
  double s = -0.5 / exponent;
  for (int32_t step = 0; step < 4096; ++step) {
    const double e = Exponent(1.0, s);
    if (e == exponent) return s;
    s = std::nextafter(s, e < exponent ? 1.0 : 0.0);
  }
  ADD_FAILURE() << "no width gives " << exponent;
  return s;
}

// At x = 0.0 neuron 0 has the largest exponent, 0.0; neuron 1's difference
// from it is the least that the log output's shifted sum keeps and neuron
// 2's the one below, which the index leaves out; the rest are far. With the
// largest exponent's weight 0.0 the sum is that of neurons 1 and 2 alone,
// too small for the bound on the neurons left out, and the full scan answers.
TEST(IndexedLogOutput, HasTheFullScansBitsAtTheEdgeOfTheShiftedSum) {
  const double least = SmallestShiftedDifference();
  const double widths[] = {1.0, WidthGiving(least),
                           WidthGiving(std::nextafter(least, -1e300))};
  for (double largestWeight : {0.5, 0.0}) {
    RecordedState state{0.0, 20, {0.0}, {}, {}};
    for (int32_t i = 0; i < 12; ++i) {
      const double sigma2 = i < 3 ? widths[i] : 1.0;
      const double w = i == 0 ? largestWeight : 1.0 / 16;
      state.neurons.push_back(Neuron{i, sigma2, 1, w});
      state.centres.push_back(i == 0 ? 0.0 : i < 3 ? 1.0 : 40.0 + i);
    }
    double results[2];
    for (IndexMode mode : {IndexMode::kOff, IndexMode::kOn}) {
      const IndexMode before = ProcessIndexMode();
      SetProcessIndexMode(mode);
      Net net(nullptr, 1, 0.5, 0.999, 0.0, 100000, state);
      SetProcessIndexMode(before);
      results[mode == IndexMode::kOn] = net.LogOut();
      double indexed = 0.0;
      if (mode == IndexMode::kOn && largestWeight > 0.0) {
        ASSERT_TRUE(NetTestAccess::IndexedLogOut(net, indexed));
        EXPECT_EQ(index_twins::BitsOf(indexed),
                  index_twins::BitsOf(results[1]));
      }
    }
    EXPECT_EQ(index_twins::BitsOf(results[1]), index_twins::BitsOf(results[0]))
        << "largest weight " << largestWeight << ": " << results[0] << " and "
        << results[1];
  }
}

}  // namespace
}  // namespace kova
