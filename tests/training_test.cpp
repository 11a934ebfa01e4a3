/*
 * Checks how a network grows, absorbs and refits neurons, by exact comparison of what the library
 * reports. An input either adds a neuron centred on it, returning its width, or adds a hit to the
 * most activated neuron, returning that activation; both results are cut to whole numbers. Older
 * widths stay as they are until Shrink refits them. Training and GetGaussian also stage a vector
 * that GetXElement reads back.
 */
#include <cmath>
#include <utility>

#include "bits.h"
#include "fixture.h"

namespace {

// The width the rule gives a neuron whose nearest centre is at squared
// distance d2, written as the library's users read it.
double FittedWidth(double d2, double overlap) {
  // Solves exp(-0.5 * d2 / width) = overlap for the width and caps it at 50. For d2 = 25 and
  // overlap 0.5 that is 12.5 / 0.693, about 18.03; for d2 = 0 it is 0.
  return std::fmin(KOVA_INITIAL_SIGMA2, (-0.5 * d2) / std::log(overlap));
}

using TrainingTest = KovaTest;

TEST_F(TrainingTest, FirstInputGrowsTheFirstNeuron) {
  Create(a_, 2, 0.5, 0.5);
  EXPECT_EQ(Train(a_, {1.5, -2.0}, 7), 50.0);
  EXPECT_EQ(SizeOfNet(a_), 1);
  EXPECT_EQ(GetSigma2(a_, 0), 50.0);
  EXPECT_EQ(GetA(a_, 0), 1);
  EXPECT_EQ(Getw(a_, 0), 0.0);
  EXPECT_EQ(GetMuElement(a_, 0, 0), 1.5);
  EXPECT_EQ(GetMuElement(a_, 0, 1), -2.0);
  EXPECT_EQ(GetXElement(a_, 1), -2.0);
}

TEST_F(TrainingTest, ThresholdAtOrBelowZeroNeverGrows) {
  for (double threshold : {0.0, -0.5, -kInf}) {
    Create(a_, 1, 0.5, threshold);
    EXPECT_EQ(Train(a_, {3.0}), 0.0) << threshold;
    EXPECT_EQ(Train(a_, {4.0}), 0.0) << threshold;
    EXPECT_EQ(SizeOfNet(a_), 0) << threshold;
    EXPECT_EQ(GetXElement(a_, 0), 4.0) << threshold;
    DestroyNet(a_);
  }
}

TEST_F(TrainingTest, ThresholdAtOrAboveOneAlwaysGrows) {
  for (double threshold : {1.0, 2.0, kInf}) {
    Create(a_, 1, 0.5, threshold);
    Train(a_, {1.0});
    Train(a_, {1.1});
    EXPECT_EQ(Train(a_, {1.0}), 0.0) << threshold;  // a twin of width 0
    EXPECT_EQ(SizeOfNet(a_), 3) << threshold;
    EXPECT_EQ(GetSigma2(a_, 2), 0.0) << threshold;
    EXPECT_EQ(GetSigma2(a_, 0), 50.0) << threshold;
    // Neuron 0 now has its twin at distance 0, so refitting takes its width from 50 to 0.
    EXPECT_EQ(Shrink(a_), KOVA_OK);
    EXPECT_EQ(GetSigma2(a_, 0), 0.0) << threshold;
    DestroyNet(a_);
  }
}

TEST_F(TrainingTest, AbsorbedInputRaisesTheWinnersHitCount) {
  Create(a_, 2, 0.5, 0.5);
  Train(a_, {0.0, 0.0});
  EXPECT_EQ(Train(a_, {0.0, 0.0}), 1.0);  // on the centre: activation 1.0
  EXPECT_EQ(Train(a_, {1.0, 1.0}), 0.0);  // exp(-0.02): absorbed, truncated
  EXPECT_EQ(SizeOfNet(a_), 1);
  EXPECT_EQ(GetA(a_, 0), 3);
  EXPECT_EQ(GetSigma2(a_, 0), 50.0);
  EXPECT_EQ(GetMuElement(a_, 0, 0), 0.0);
}

// Winning takes an activation strictly above the threshold: the equal one, about 0.368, grows a
// second neuron.
TEST_F(TrainingTest, ActivationEqualToThresholdDoesNotWin) {
  // One neuron of width 50 at 0; at x = 10 its activation is exp(-1).
  const double atTen = std::exp(-0.5 * 100.0 / 50.0);
  Create(a_, 1, 0.5, atTen);
  Train(a_, {0.0});
  Train(a_, {10.0});
  EXPECT_EQ(SizeOfNet(a_), 2);
  EXPECT_EQ(GetA(a_, 0), 1);
}

TEST_F(TrainingTest, SecondNeuronGetsTheFittedWidth) {
  const double overlap = 0.5;
  Create(a_, 2, overlap, 0.9);
  Train(a_, {0.0, 0.0});
  const double width = FittedWidth(25.0, overlap);
  // Neuron 0 answers exp(-0.25), about 0.78, which is under 0.9, so the input grows. The call
  // returns 18 while the stored width keeps its fraction.
  EXPECT_EQ(Train(a_, {3.0, 4.0}), std::trunc(width));
  EXPECT_EQ(GetSigma2(a_, 1), width);
  EXPECT_EQ(GetSigma2(a_, 0), 50.0);  // unchanged until Shrink
  EXPECT_EQ(Shrink(a_), KOVA_OK);
  EXPECT_EQ(GetSigma2(a_, 0), width);
  // At the neighbour's centre the Gaussian now equals Overlap.
  EXPECT_NEAR(GetGaussian(a_, 1, 0), overlap, 1e-15);
}

TEST_F(TrainingTest, GrownWidthIsTruncatedTowardZero) {
  // Inverts the fitting rule: a width of 12.7 needs a distance of about 4.2, where neuron 0
  // answers about 0.84 and so does not absorb the input.
  const double d = std::sqrt(12.7 * -2.0 * std::log(0.5));
  Create(a_, 1, 0.5, 0.9);
  Train(a_, {0.0});
  EXPECT_EQ(Train(a_, {d}), 12.0);
  EXPECT_NEAR(GetSigma2(a_, 1), 12.7, 1e-12);
}

TEST_F(TrainingTest, DistantNeighbourLeavesTheInitialWidth) {
  Create(a_, 1, 0.99, 0.97);  // a neighbour at distance 2 fits 199 > 50
  Train(a_, {-1.0});
  EXPECT_EQ(Train(a_, {1.0}), 50.0);
  EXPECT_EQ(GetSigma2(a_, 1), 50.0);
}

TEST_F(TrainingTest, TiedWinnersGoToTheLowestIndex) {
  Create(a_, 1, 0.99, 0.97);
  Train(a_, {-1.0});
  Train(a_, {1.0});
  ASSERT_EQ(SizeOfNet(a_), 2);
  EXPECT_EQ(Train(a_, {0.0}), 0.0);  // both at exp(-0.01)
  EXPECT_EQ(GetA(a_, 0), 2);
  EXPECT_EQ(GetA(a_, 1), 1);
  Train(a_, {0.5});  // closer to neuron 1
  EXPECT_EQ(GetA(a_, 1), 2);
}

// Threshold 1 turns each distinct point into a neuron. The nearest gaps of 0, 1, 3 and 7 are 1, 1,
// 2 and 4, and their squares fill the table below.
TEST_F(TrainingTest, ShrinkFitsEveryWidthToItsNearestCentre) {
  const double overlap = 0.3;
  Create(a_, 1, overlap, 1.0);
  for (double x : {0.0, 1.0, 3.0, 7.0}) Train(a_, {x});
  EXPECT_EQ(Shrink(a_), KOVA_OK);
  const double nearest[] = {1.0, 1.0, 4.0, 16.0};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(GetSigma2(a_, i), FittedWidth(nearest[i], overlap)) << i;
  }
}

TEST_F(TrainingTest, ShrinkOnOneOrNoNeuronChangesNothing) {
  Create(a_, 1, 0.5, 0.5);
  EXPECT_EQ(Shrink(a_), KOVA_OK);
  EXPECT_EQ(SizeOfNet(a_), 0);
  Train(a_, {2.0});
  EXPECT_EQ(Shrink(a_), KOVA_OK);
  EXPECT_EQ(GetSigma2(a_, 0), 50.0);
}

// GetGaussian(a_, i, j) stages the centre of i and evaluates neuron j there, so j supplies the
// width; the squared distance here is 1 + 4 = 5.
TEST_F(TrainingTest, GaussianStagesTheFirstCentre) {
  Create(a_, 2, 0.5, 1.0);
  Train(a_, {0.0, 0.0});
  Train(a_, {1.0, 2.0});
  const double sigma2 = GetSigma2(a_, 1);
  EXPECT_EQ(GetGaussian(a_, 0, 1), std::exp(-0.5 * 5.0 / sigma2));
  EXPECT_EQ(GetXElement(a_, 0), 0.0);
  EXPECT_EQ(GetXElement(a_, 1), 0.0);
  EXPECT_EQ(GetGaussian(a_, 1, 1), 1.0);
  EXPECT_EQ(GetXElement(a_, 1), 2.0);
}

TEST_F(TrainingTest, GaussianWithABadIndexLeavesTheStagedInput) {
  Create(a_, 1, 0.5, 0.5);
  Train(a_, {4.0});
  Train(a_, {4.5});  // absorbed; stages 4.5
  // Only index 0 is valid, and each pair spoils one side. Staging the centre 4.0 before checking
  // both indices would overwrite 4.5.
  const std::pair<int, int> outOfRange[] = {{-1, 0}, {0, -1}, {1, 0}, {0, 1}};
  for (auto [i, j] : outOfRange) {
    EXPECT_EQ(GetGaussian(a_, i, j), KOVA_BAD_INDEX) << i << "," << j;
    EXPECT_EQ(GetXElement(a_, 0), 4.5);
  }
}

TEST_F(TrainingTest, RefusedVectorChangesNothing) {
  Create(a_, 3, 0.5, 0.5);
  Train(a_, {1.0, 2.0, 3.0});
  const double bad[] = {kNaN, kInf, -kInf};
  for (double v : bad) {
    // Each bad value visits every position, so a check that skips a coordinate fails. The filler
    // 9.0 would reveal a partly staged vector.
    for (int k = 0; k < 3; ++k) {
      double x[3] = {9.0, 9.0, 9.0};
      x[k] = v;
      EXPECT_EQ(TrainNet(a_, x, 5, 2), KOVA_BAD_ARGUMENT) << v << " at " << k;
    }
  }
  EXPECT_EQ(TrainNet(a_, nullptr, 5, 2), KOVA_BAD_ARGUMENT);
  EXPECT_EQ(SizeOfNet(a_), 1);
  EXPECT_EQ(GetA(a_, 0), 1);
  EXPECT_EQ(GetXElement(a_, 0), 1.0);
}

TEST_F(TrainingTest, OnlyTheFirstInputSizeCoordinatesAreRead) {
  Create(a_, 2, 0.5, 0.5);
  // Reading the NaN past the two coordinates would get the vector refused instead of growing a
  // neuron.
  const double x[3] = {1.0, 2.0, kNaN};
  EXPECT_EQ(TrainNet(a_, x, 0, 1), 50.0);
}

}  // namespace
