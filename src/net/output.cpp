// Weights from hit counts, the network output and the product of widths.
#include <algorithm>
#include <cstdint>

#include "kernels/kernels.h"
#include "net/net.h"

namespace kova {

namespace {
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

double Net::Out() const noexcept {
  if (Indexes(outputChoice_) && StagedIsFinite()) return IndexedOut();
  return OutputAt(x_.data(), centres_.data(), sigma2_.data(), w_.data(), Size(),
                  inputSize_);
}

double Net::Det() const noexcept {
  double product = 1.0;
  for (int32_t i = 0; i < Size(); ++i) product *= sigma2_[i];
  return product;
}

}  // namespace kova
