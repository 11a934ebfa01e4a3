// Limits that take billions of operations to reach through the API. They run
// in the Release build only (ctest label "limits").
#include <cmath>

#include "fixture.h"

namespace {

using LongRunTest = KovaTest;

// 100,000 neurons on 1000 sites one apart, grown with Threshold 1 so that
// every input adds a neuron: the first at a site is fitted to its neighbour,
// the hundred twins after it get width 0, which keeps each training step
// cheap. Neuron i is centred on site i % 1000 and born at i.
TEST_F(LongRunTest, HundredThousandNeurons) {
  constexpr int kNeurons = 100000;
  constexpr int kSites = 1000;
  Create(a_, 1, 0.5, 1.0, 0.0, 0);
  for (int i = 0; i < kNeurons; ++i) {
    const double x = i % kSites;
    const double expected = i == 0 ? 50.0 : 0.0;
    if (TrainNet(a_, &x, 0, i) != expected) FAIL() << "growing neuron " << i;
  }
  ASSERT_EQ(SizeOfNet(a_), kNeurons);
  ASSERT_EQ(CW(a_), KOVA_OK);
  const double neighbourWidth = (-0.5 * 1.0) / std::log(0.5);
  for (int i = 0; i < kNeurons; ++i) {
    const double width = i == 0 ? 50.0 : i < kSites ? neighbourWidth : 0.0;
    if (GetMuElement(a_, i, 0) != i % kSites || GetSigma2(a_, i) != width ||
        GetA(a_, i) != 1 || Getw(a_, i) != 1.0 / kNeurons) {
      FAIL() << "neuron " << i;
    }
  }
  EXPECT_EQ(GetDet(a_), 0.0);

  // Born + 0 < 50500 removes the first 50,500; the rest close up in order.
  EXPECT_EQ(KillOlds(a_, 50500), KOVA_OK);
  const int left = kNeurons - 50500;
  ASSERT_EQ(SizeOfNet(a_), left);
  for (int i = 0; i < left; ++i) {
    if (GetMuElement(a_, i, 0) != (i + 50500) % kSites)
      FAIL() << "neuron " << i;
  }
  EXPECT_EQ(DeleteNeuron(a_, left - 1), left - 1);
  EXPECT_EQ(DeleteNeuron(a_, left / 2), left - 2);
  EXPECT_EQ(GetMuElement(a_, left / 2, 0), (left / 2 + 1 + 50500) % kSites);
  EXPECT_EQ(KillWeaks(a_), KOVA_OK);  // every weight is 1/100000 >= 0
  EXPECT_EQ(SizeOfNet(a_), left - 2);
  EXPECT_EQ(DestroyNet(a_), 0);
}

}  // namespace
