// Faults the fuzzer found, each kept as the smallest case that shows it.
#include <cmath>

#include "fixture.h"

namespace {

using RegressionTest = KovaTest;

// Two centres 2^-537 apart are at squared distance 2^-1074, the smallest
// subnormal; -0.5 times it rounds to -0.0, and divided by a zero width that
// made the activation NaN instead of 0.0.
TEST_F(RegressionTest, ZeroWidthNeuronAtTheSmallestDistanceIsZero) {
  const double near = std::ldexp(1.0, -537);
  Create(a_, 1, 0.5, 1.0);
  Train(a_, {0.0});
  Train(a_, {0.0});   // twin of width 0
  Train(a_, {near});  // also width 0: its neighbours are at 2^-1074
  ASSERT_EQ(GetSigma2(a_, 1), 0.0);
  ASSERT_EQ(GetSigma2(a_, 2), 0.0);
  EXPECT_EQ(GetGaussian(a_, 2, 1), 0.0);
  EXPECT_EQ(GetGaussian(a_, 1, 2), 0.0);
  const double w = 1.0 / 3.0;
  EXPECT_EQ(GetPredict(a_, &near, 0), 0.0 + 1.0 * w + 0.0 * w + 1.0 * w);
}

}  // namespace
