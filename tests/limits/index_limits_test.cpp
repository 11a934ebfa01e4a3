// The spatial index at the sizes it is for: networks of up to 100,000
// neurons give the same bits, and the same snapshots, with the index off, on
// and left to choose. Seconds in the Release build (the index-off network
// scans every neuron on every call), so the tests carry the label "limits".
#include <gtest/gtest.h>

#include "index_twins.h"

namespace kova {
namespace {

using index_twins::Scenario;
using index_twins::Style;
using index_twins::Twins;

class IndexAtLimits : public ::testing::TestWithParam<Scenario> {};

TEST_P(IndexAtLimits, GivesTheBitsOfTheFullScan) {
  const Scenario& s = GetParam();
  Twins twins(1, s);
  EXPECT_EQ(twins.Run(), "") << Describe(s);
  EXPECT_GE(twins.Size(), s.neurons / 4) << Describe(s);
}

// Threshold 1 grows a neuron for every input; the lattice then gives twins
// of width 0.0 and exact ties.
INSTANTIATE_TEST_SUITE_P(
    Networks, IndexAtLimits,
    ::testing::Values(Scenario{1, 0.5, 1.0, 0.0, 100000, Style::kUniform, 40000,
                               40000, 30000},
                      Scenario{2, 0.5, 0.999, 0.0, 100000, Style::kUniform,
                               100000, 130000, 60000},
                      Scenario{2, 0.5, 1.0, 0.0, 100000, Style::kLattice, 30000,
                               30000, 20000},
                      Scenario{3, 0.5, 0.999, 0.0, 100000, Style::kClusters,
                               30000, 50000, 25000},
                      Scenario{8, 0.5, 0.999, 0.0, 100000, Style::kClusters,
                               15000, 20000, 12000},
                      Scenario{16, 0.5, 0.999, 0.0, 100000, Style::kUniform,
                               10000, 10000, 8000},
                      Scenario{100, 0.5, 0.999, 0.0, 100000, Style::kUniform,
                               3000, 3000, 2500}));

}  // namespace
}  // namespace kova
