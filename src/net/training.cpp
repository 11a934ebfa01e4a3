// Activation, the on-line training step and the width rule.
#include <climits>
#include <limits>

#include "kernels/activation.h"
#include "kernels/centre_layout.h"
#include "kernels/kernels.h"
#include "net/net.h"

namespace kova {

namespace {

// The winner search evaluates exp only near the largest exponent m. With the
// bounds on Exp of activation.h, an exponent e below fl(m - kWinnerMargin)
// has an activation strictly below Exp(m), so it can neither win nor tie,
// provided m >= kSearchFloor:
//  - |m| <= 700, where doubles are at most 2^-43 apart, so the rounding of
//    m - 2^-30 leaves m - e > 2^-30 - 2^-44 > 2^-31;
//  - Exp(m) >= e^m (1 - 2^-53), since m >= -708;
//  - for e >= -708: Exp(e) <= e^e (1 + 2^-53) < e^m e^(-2^-31) (1 + 2^-53)
//    < e^m (1 - 2^-53), since e^(-2^-31) < 1 - 2^-32 < (1 - 2^-53) /
//    (1 + 2^-53);
//  - for e < -708: Exp(e) < 2^-1021 < e^-700 (1 - 2^-53) <= Exp(m).
// The exponents at or above the limit are then evaluated in index order with
// the comparisons of the full scan, which gives the same winner and best.
constexpr double kWinnerMargin = 0x1p-30;
constexpr double kSearchFloor = -700.0;
// When m < kSearchFloor every activation is below 2^-1009 (e^-700 (1 + 2^-53)
// or 2^-1021), so no neuron can pass a Threshold of 2^-1000 or more; with a
// lower Threshold every activation is evaluated.
constexpr double kUnreachableThreshold = 0x1p-1000;
// Giving up on neurons early pays only where there are many coordinates left
// to skip; with fewer, the checks cost more than they save.
constexpr int32_t kGiveUpFrom = 32;

}  // namespace

double Net::SquaredDistanceToX(int32_t i) const noexcept {
  double d2 = 0.0;
  for (int32_t k = 0; k < inputSize_; ++k) {
    const double d = x_[k] - Mu(i, k);
    d2 += d * d;
  }
  return d2;
}

double Net::Gaussian(int32_t i) const noexcept {
  return Activation(Exponent(SquaredDistanceToX(i), sigma2_[i]));
}

// Expects in scratch_ the exponent of every neuron, or -infinity where the
// winner scan gave up on one; that happens only with a Threshold that makes
// every exponent below kSearchFloor hopeless, so a neuron given up on is
// never evaluated.
Net::Winner Net::FindWinner(double maxExponent) const noexcept {
  double limit = -std::numeric_limits<double>::infinity();
  if (maxExponent >= kSearchFloor) {
    limit = maxExponent - kWinnerMargin;
  } else if (threshold_ >= kUnreachableThreshold) {
    return Winner{0.0, -1};
  }
  Winner winner{0.0, -1};
  const int32_t n = Size();
  for (int32_t i = FirstAtLeast(scratch_.data(), 0, n, limit); i < n;
       i = FirstAtLeast(scratch_.data(), i + 1, n, limit)) {
    const double g = Activation(scratch_[i]);
    if (g > winner.best && g > threshold_) winner = Winner{g, i};
  }
  return winner;
}

double Net::Train(const double* x, double value, int32_t t) {
  ReserveNeuron();
  Stage(x);
  target_ = value;
  lastTime_ = t;
  return Step(t);
}

// Below kUnreachableThreshold the search may have to evaluate every
// activation, so every exponent is computed.
double Net::Step(int32_t t) noexcept {
  if (Indexes(winnerChoice_)) return IndexedStep(t);
  const bool mayGiveUp =
      threshold_ >= kUnreachableThreshold && inputSize_ >= kGiveUpFrom;
  const ExponentScan scan =
      mayGiveUp ? WinnerExponentsTo(x_.data(), centres_.data(), sigma2_.data(),
                                    GroupCount(Size()), inputSize_,
                                    kWinnerMargin, scratch_.data())
                : ExponentsTo(x_.data(), centres_.data(), sigma2_.data(),
                              GroupCount(Size()), inputSize_, scratch_.data());
  const Winner winner = FindWinner(scan.maxExponent);
  if (Absorb(winner)) return winner.best;
  Append(t);
  // The new centre is X, so the scan's distances are the rule's.
  return FitSigma2(Size() - 1, scan.nearestD2);
}

bool Net::Absorb(const Winner& winner) noexcept {
  if (!(winner.best >= threshold_)) return false;
  if (winner.index >= 0 && a_[winner.index] < INT32_MAX) {
    ++a_[winner.index];
    weightsCurrent_ = false;
  }
  return true;
}

// The rule takes the smallest (-0.5 * D2) / ln(Overlap) over the other centres.
// That quotient never falls as D2 rises (each step rounds monotonically and
// ln(Overlap) is negative), so the smallest is the nearest centre's. With no
// other centre nearestD2 is +infinity, the quotient too, and the width stays.
double Net::FitSigma2(int32_t i, double nearestD2) noexcept {
  const double c = (-0.5 * nearestD2) / lnOverlap_;
  if (sigma2_[i] > c) sigma2_[i] = c;
  return sigma2_[i];
}

// The rule reads only centres and the neuron's own width, so all nearest
// distances can be found first.
void Net::Shrink() noexcept {
  if (Indexes(nearestChoice_)) {
    IndexedNearest(scratch_.data());
  } else {
    NearestSquaredDistances(centres_.data(), Size(), inputSize_,
                            scratch_.data());
  }
  for (int32_t i = 0; i < Size(); ++i) FitSigma2(i, scratch_[i]);
  index_.RefreshWidths(Table());
}

}  // namespace kova
