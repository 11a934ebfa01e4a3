/*
 * Checks the three ways neurons leave a network: by age with KillOlds, by weight with KillWeaks
 * and by index with DeleteNeuron. The tests grow small one-dimensional networks at known centres
 * and times, remove neurons, then read back the size and the surviving centres to see which ones
 * went. KillWeaks compares weights that only CW computes, so the tests that depend on weights call
 * CW first.
 */
#include <climits>
#include <utility>

#include "fixture.h"

namespace {

using PruningTest = KovaTest;

// One-dimensional network with neurons at 0, 10, 20, ... (each far enough
// from the others to grow), trained at the given time stamps.
void Grow(const char* key, std::initializer_list<int> bornAt) {
  double x = 0.0;
  for (int t : bornAt) {
    // With the threshold of 0.5 used here and a starting width of 50, a centre 10 away activates
    // to exp(-100 / 100), about 0.37, so each call adds a neuron instead of counting a hit.
    TrainNet(key, &x, 0, t);
    x += 10.0;
  }
}

struct AgeCase {
  int maxAge;
  int born;
  int now;
  bool stays;
};

// A neuron stays while born + maxAge >= now: 5 + 10 = 15 survives 15 but not 16. For INT_MAX +
// INT_MAX a 32-bit sum would wrap to -2 and wrongly remove the neuron at time 1.
TEST_F(PruningTest, KillOldsRemovesNeuronsPastTheirLifetime) {
  const AgeCase cases[] = {
      {10, 5, 15, true},           {10, 5, 16, false},
      {-10, 5, 0, true},  // now <= 0 never removes
      {-10, 5, -3, true},          {-10, 5, 1, false},
      {INT_MAX, 5, INT_MAX, true},  // Born + MaxAge beyond 32 bits
      {INT_MAX, INT_MAX, 1, true}, {INT_MIN, INT_MIN, 1, false},
  };
  for (const AgeCase& c : cases) {
    Create(a_, 1, 0.5, 0.5, 0.0, c.maxAge);
    Grow(a_, {c.born});
    EXPECT_EQ(KillOlds(a_, c.now), KOVA_OK);
    EXPECT_EQ(SizeOfNet(a_), c.stays ? 1 : 0)
        << c.maxAge << " " << c.born << " " << c.now;
    // The key is reused by the next case; a network left behind would keep the lower index and be
    // the one the key finds.
    DestroyNet(a_);
  }
}

TEST_F(PruningTest, KillOldsKeepsTheOrderOfTheSurvivors) {
  Create(a_, 1, 0.5, 0.5, 0.0, 10);
  // At time 15 with a lifetime of 10, neurons born before 5 go, which leaves those born at 20 and
  // 30, centred at 10 and 30.
  Grow(a_, {1, 20, 2, 30, 3});
  EXPECT_EQ(KillOlds(a_, 15), KOVA_OK);
  ASSERT_EQ(SizeOfNet(a_), 2);
  EXPECT_EQ(GetMuElement(a_, 0, 0), 10.0);
  EXPECT_EQ(GetMuElement(a_, 1, 0), 30.0);
}

TEST_F(PruningTest, KillWeaksKeepsWeightsAtTheLimit) {
  const std::pair<double, int> limits[] = {{0.25, 2}, {0.2500001, 1}, {0.8, 0}};
  for (auto [limit, size] : limits) {
    Create(a_, 1, 0.5, 0.5, limit);
    double x[1] = {0.0};
    // The first call grows the neuron and the next two hit it, so its count is 3 against 1 for the
    // one at 50. CW makes that 0.75 and 0.25, and a limit of exactly 0.25 keeps both.
    for (int n = 0; n < 3; ++n) TrainNet(a_, x, 0, 1);
    x[0] = 50.0;
    TrainNet(a_, x, 0, 1);
    ASSERT_EQ(CW(a_), KOVA_OK);
    EXPECT_EQ(KillWeaks(a_), KOVA_OK);
    EXPECT_EQ(SizeOfNet(a_), size) << limit;
    if (size == 1) {
      EXPECT_EQ(GetMuElement(a_, 0, 0), 0.0);
    }
    DestroyNet(a_);
  }
}

TEST_F(PruningTest, KillWeaksRemovesNeuronsGrownSinceTheLastCW) {
  Create(a_, 1, 0.5, 0.5, 0.1);
  Grow(a_, {1, 1});
  ASSERT_EQ(CW(a_), KOVA_OK);
  double x = 70.0;
  TrainNet(a_, &x, 0, 1);  // weight 0.0 until the next CW
  ASSERT_EQ(SizeOfNet(a_), 3);
  EXPECT_EQ(KillWeaks(a_), KOVA_OK);
  ASSERT_EQ(SizeOfNet(a_), 2);
  EXPECT_EQ(GetMuElement(a_, 1, 0), 10.0);
  EXPECT_EQ(KillWeaks(b_), KOVA_UNKNOWN_KEY);
}

TEST_F(PruningTest, KillWeaksOnAnEmptyNetworkSucceeds) {
  Create(a_, 1, 0.5, 0.5, 0.1);
  EXPECT_EQ(KillWeaks(a_), KOVA_OK);
}

TEST_F(PruningTest, RemovalLeavesTheOtherFieldsAlone) {
  Create(a_, 1, 0.5, 0.5, 0.0);
  Grow(a_, {1, 2, 3});
  double x = 20.0;
  TrainNet(a_, &x, 0, 4);  // neuron 2 gains a hit
  ASSERT_EQ(CW(a_), KOVA_OK);
  // The counts are 1, 1 and 2, so the weights are 0.25, 0.25 and 0.5. Deleting neuron 0 leaves a
  // sum of 0.75, as removal does not rescale.
  const double w1 = Getw(a_, 1), w2 = Getw(a_, 2);
  const double s1 = GetSigma2(a_, 1), s2 = GetSigma2(a_, 2);
  EXPECT_EQ(DeleteNeuron(a_, 0), 2);
  EXPECT_EQ(GetMuElement(a_, 0, 0), 10.0);
  EXPECT_EQ(GetMuElement(a_, 1, 0), 20.0);
  EXPECT_EQ(Getw(a_, 0), w1);
  EXPECT_EQ(Getw(a_, 1), w2);
  EXPECT_EQ(GetSigma2(a_, 0), s1);
  EXPECT_EQ(GetSigma2(a_, 1), s2);
  EXPECT_EQ(GetA(a_, 1), 2);
  EXPECT_LT(Getw(a_, 0) + Getw(a_, 1), 1.0);  // until the next CW
}

// Pins which error wins when several apply: empty registry, unknown key, negative index, no
// neurons, index too large. On success the result is the number of neurons left.
TEST_F(PruningTest, DeleteNeuronChecksInOrder) {
  EXPECT_EQ(DeleteNeuron(a_, 0), KOVA_EMPTY_REGISTRY);
  EXPECT_EQ(DeleteNeuron(a_, -1), KOVA_EMPTY_REGISTRY);
  Create(a_, 1, 0.5, 0.5);
  EXPECT_EQ(DeleteNeuron(b_, -1), KOVA_UNKNOWN_KEY);
  EXPECT_EQ(DeleteNeuron(a_, -1), KOVA_BAD_INDEX);
  EXPECT_EQ(DeleteNeuron(a_, 0), KOVA_DELETE_NO_NEURONS);
  EXPECT_EQ(DeleteNeuron(a_, 5), KOVA_DELETE_NO_NEURONS);
  Grow(a_, {1, 2});
  EXPECT_EQ(DeleteNeuron(a_, 2), KOVA_BAD_INDEX);
  EXPECT_EQ(DeleteNeuron(a_, INT_MIN), KOVA_BAD_INDEX);
  EXPECT_EQ(SizeOfNet(a_), 2);
  EXPECT_EQ(DeleteNeuron(a_, 1), 1);
  EXPECT_EQ(DeleteNeuron(a_, 0), 0);
  EXPECT_EQ(DeleteNeuron(a_, 0), KOVA_DELETE_NO_NEURONS);
}

}  // namespace
