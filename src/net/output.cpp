// Weights from hit counts, the network output and the product of widths.
#include <algorithm>
#include <cstdint>

#include "net/activation.h"
#include "net/centre_layout.h"
#include "net/distance_kernels.h"
#include "net/net.h"

namespace kova {

namespace {
// Neurons whose exponents Out holds at a time.
constexpr int32_t kOutChunk = 16 * kLanes;
// Above this a sum of hit counts in double may round.
constexpr int64_t kExactInDouble = int64_t{1} << 53;
}  // namespace

// The sum of the hit counts as adding them one by one in index order in double
// gives it. Hit counts are never negative, so while their total is below 2^53
// every partial sum is exact and the integer total is that same number.
double Net::HitSum() const noexcept {
  int64_t total = 0;
  for (int32_t a : a_) total += a;
  if (total < kExactInDouble) return static_cast<double>(total);
  double sum = 0.0;
  for (int32_t a : a_) sum += a;
  return sum;
}

// All hit counts 0 would make every weight 0/0; the weights stay instead.
bool Net::CW() noexcept {
  if (weightsCurrent_) return true;
  const double sum = HitSum();
  if (sum == 0.0) return false;
  for (std::size_t i = 0; i < a_.size(); ++i) w_[i] = a_[i] / sum;
  weightsCurrent_ = true;
  return true;
}

void Net::WReset() noexcept {
  std::fill(a_.begin(), a_.end(), 0);
  weightsCurrent_ = false;
}

void Net::AEqual() noexcept {
  std::fill(a_.begin(), a_.end(), 1);
  weightsCurrent_ = false;
}

// While X is finite every activation is a number in [0, 1], so a term whose
// weight is 0.0 or whose exponent is below kExpZeroBelow is exactly +0.0, and
// adding it leaves the sum (never -0.0, as no term is negative) unchanged. A
// NaN coordinate makes every activation NaN, and NaN * 0.0 is NaN: then every
// term is added.
//
// The activations of a chunk are computed together (ExpOfEach), then added in
// index order.
double Net::Out() const noexcept {
  const int32_t n = Size();
  double sum = 0.0;
  double exponent[kOutChunk];
  double activation[kOutChunk];
  for (int32_t first = 0; first < n; first += kOutChunk) {
    const int32_t count = std::min(kOutChunk, n - first);
    ExponentsTo(x_.data(), centres_.data() + CentreOffset(first, inputSize_),
                sigma2_.data() + first, GroupCount(count), inputSize_,
                exponent);
    ExpOfEach(exponent, activation, count);
    for (int32_t l = 0; l < count; ++l) {
      const int32_t i = first + l;
      if (xFinite_ && (w_[i] == 0.0 || exponent[l] < kExpZeroBelow)) continue;
      sum += activation[l] * w_[i];
    }
  }
  return sum;
}

double Net::Det() const noexcept {
  double product = 1.0;
  for (int32_t i = 0; i < Size(); ++i) product *= sigma2_[i];
  return product;
}

}  // namespace kova
