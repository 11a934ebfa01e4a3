// The output through the index leaves out the terms that cannot change the
// running sum. A network built to put one term right at that edge: the sum of
// the scanned first neurons has an odd last bit, so a term of half its gap or
// more moves it and any smaller one does not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "index/exponent_cut.h"
#include "index/index_choice.h"
#include "kernels/activation.h"
#include "math/bits.h"
#include "math/exp_log.h"
#include "net/net.h"

namespace kova {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// Neurons the output scans before it asks the index, and some after them.
constexpr int32_t kScanned = 1024;
constexpr int32_t kNeurons = kScanned + 64;
constexpr int32_t kEdge = kScanned + 21;  // the neuron at the edge

// A width at which a neuron one unit from the staged point has exactly this
// exponent; the search steps through the widths next to -0.5 / exponent.
double WidthGiving(double exponent) {
  double sigma2 = -0.5 / exponent;
  for (int step = 0; step < 8 && Exponent(1.0, sigma2) != exponent; ++step) {
    sigma2 =
        std::nextafter(sigma2, Exponent(1.0, sigma2) < exponent ? kInf : 0.0);
  }
  EXPECT_EQ(Exponent(1.0, sigma2), exponent);
  return sigma2;
}

// Neuron 0 sits on the staged point 0.0 with a weight whose last bit is odd,
// every other neuron is far off with weight 0.0, except the edge neuron one
// unit away with weight 1.0 and the given exponent there.
Net EdgeNetwork(IndexMode mode, double sum, double edgeExponent) {
  RecordedState state{0.0, 0, {0.0}, {}, {}};
  for (int32_t i = 0; i < kNeurons; ++i) {
    const bool edge = i == kEdge;
    state.neurons.push_back(Neuron{0, edge ? WidthGiving(edgeExponent) : 1.0, 1,
                                   i == 0 ? sum
                                   : edge ? 1.0
                                          : 0.0});
    state.centres.push_back(i == 0 ? 0.0 : edge ? 1.0 : 1000.0 + i);
  }
  SetProcessIndexMode(mode);
  Net net(nullptr, 1, 0.5, 0.999, 0.0, 1000, state);
  SetProcessIndexMode(IndexMode::kAuto);
  return net;
}

TEST(NegligibleTerms, TheTermAtTheEdgeCountsExactlyWhenTheScanCounts) {
  const double sum = std::nextafter(0.5, 1.0);
  ASSERT_EQ(BitsOf(sum) % 2, 1u);
  const double cut = NegligibleExponent(sum);
  for (double edge : {cut, std::nextafter(cut, kInf),
                      std::nextafter(std::nextafter(cut, kInf), kInf)}) {
    Net off = EdgeNetwork(IndexMode::kOff, sum, edge);
    Net on = EdgeNetwork(IndexMode::kOn, sum, edge);
    const double x = 0.0;
    off.Stage(&x);
    on.Stage(&x);
    const double expected = off.Out();
    // The fixture is on the edge: the term at the cut leaves the sum, the
    // ones above it move it.
    EXPECT_EQ(expected == sum, edge == cut) << edge;
    EXPECT_EQ(BitsOf(on.Out()), BitsOf(expected)) << edge;
  }
}

}  // namespace
}  // namespace kova
