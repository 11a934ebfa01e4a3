// The library gives the same bits with the spatial index off, on and left to
// choose, on networks large enough that the index and its choices matter.
#include <gtest/gtest.h>

#include "index_twins.h"

namespace kova {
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

}  // namespace
}  // namespace kova
