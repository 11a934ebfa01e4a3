// Activation, the on-line training step and the width rule.
#include <climits>
#include <cmath>

#include "net/net.h"

namespace kova {

double Net::SquaredDistanceToX(int32_t i) const noexcept {
  const double* mu = Centre(i);
  double d2 = 0.0;
  for (int32_t k = 0; k < inputSize_; ++k) {
    const double d = x_[k] - mu[k];
    d2 += d * d;
  }
  return d2;
}

double Net::SquaredDistance(int32_t i, int32_t j) const noexcept {
  const double* a = Centre(i);
  const double* b = Centre(j);
  double d2 = 0.0;
  for (int32_t k = 0; k < inputSize_; ++k) {
    const double d = b[k] - a[k];
    d2 += d * d;
  }
  return d2;
}

double Net::Gaussian(int32_t i) const noexcept {
  const double d2 = SquaredDistanceToX(i);
  const double sigma2 = neurons_[i].Sigma2;
  // A zero-width neuron (a twin on an existing centre) is a spike: 1.0 at its
  // own centre, 0.0 at any other point. The formula gives 0/0 = NaN at the
  // centre, and also where D2 is the smallest subnormal, since -0.5 * D2 then
  // rounds to -0.0. A NaN D2 (a NaN input to GetPredict) stays NaN.
  if (sigma2 == 0.0 && d2 >= 0.0) return d2 == 0.0 ? 1.0 : 0.0;
  return std::exp(-0.5 * d2 / sigma2);
}

double Net::Train(int32_t t) noexcept {
  double best = 0.0;
  int32_t winner = -1;
  for (int32_t i = 0; i < Size(); ++i) {
    const double g = Gaussian(i);
    if (g > best && g > threshold_) {
      best = g;
      winner = i;
    }
  }
  if (best >= threshold_) {
    if (winner >= 0 && neurons_[winner].A < INT32_MAX) ++neurons_[winner].A;
    return best;
  }
  Append(t);
  return FitSigma2(Size() - 1);
}

double Net::FitSigma2(int32_t i) noexcept {
  const int32_t n = Size();
  if (n < 1) return -1.0;
  if (n == 1) return neurons_[i].Sigma2;
  double s = neurons_[i].Sigma2;
  for (int32_t j = 0; j < n; ++j) {
    if (j == i) continue;
    const double c = (-0.5 * SquaredDistance(i, j)) / lnOverlap_;
    if (s > c) s = c;
  }
  neurons_[i].Sigma2 = s;
  return s;
}

void Net::Shrink() noexcept {
  for (int32_t i = 0; i < Size(); ++i) FitSigma2(i);
}

}  // namespace kova
