// Weights from hit counts, the network output, its natural log and the
// product of widths.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "kernels/centre_layout.h"
#include "kernels/kernels.h"
#include "math/log_sum.h"
#include "net/net.h"

namespace kova {

namespace {
// Above this a sum of hit counts in double may round.
constexpr int64_t kExactInDouble = int64_t{1} << 53;

// The largest exponent of a neuron with a positive weight, for exponents
// and weights that are not NaN; -infinity when there is none.
double LargestWeightedExponent(const double* e, const double* w,
                               int32_t n) noexcept {
  double largest = -std::numeric_limits<double>::infinity();
  for (int32_t i = 0; i < n; ++i) {
    if (w[i] > 0.0 && e[i] > largest) largest = e[i];
  }
  return largest;
}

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

// Shifted by the largest exponent, a sum whose terms all have a positive
// weight has a term of at least that weight and cannot underflow. Its exact
// value is 0 only where no term has both a positive weight and an exponent
// above -infinity, and ln is then -infinity. The careful path needs the
// largest exponent among the positive weights; the neurons added since the
// weights were last set (weight 0.0) are few, so the common path takes the
// largest of all.
double LogOfOutput(const double* exponent, const double* w, int32_t n,
                   double largest) noexcept {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const ShiftedSum sum = ShiftedSumOf(exponent, w, n, largest);
  if (sum.nan) return std::numeric_limits<double>::quiet_NaN();
  if (sum.hi == 0.0 && sum.bound == 0.0) return -kInfinity;
  double result;
  if (LogOfShiftedSum(largest, sum, result)) return result;
  return LogOfSumCareful(exponent, w, n,
                         LargestWeightedExponent(exponent, w, n));
}

double Net::Out() const noexcept {
  if (Indexes(outputChoice_) && StagedIsFinite()) return IndexedOut();
  return OutputAt(x_.data(), centres_.data(), sigma2_.data(), w_.data(), Size(),
                  inputSize_);
}

double Net::LogOut() noexcept {
  double result;
  if (Indexes(logOutputChoice_) && StagedIsFinite() && IndexedLogOut(result)) {
    return result;
  }
  const ExponentScan scan =
      ExponentsTo(x_.data(), centres_.data(), sigma2_.data(),
                  GroupCount(Size()), inputSize_, scratch_.data());
  return LogOfOutput(scratch_.data(), w_.data(), Size(), scan.maxExponent);
}

double Net::Det() const noexcept {
  double product = 1.0;
  for (int32_t i = 0; i < Size(); ++i) product *= sigma2_[i];
  return product;
}

}  // namespace kova
