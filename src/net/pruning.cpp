// Removal of weak and old neurons.
#include <algorithm>
#include <cstdint>

#include "net/net.h"

namespace kova {

// Removing the doomed neurons one at a time from the last index down leaves
// the survivors in their order; a single stable compaction does the same in
// one pass.
template <typename Doomed>
void Net::RemoveWhere(Doomed doomed) noexcept {
  int32_t kept = 0;
  for (int32_t i = 0; i < Size(); ++i) {
    if (doomed(neurons_[i])) continue;
    if (kept != i) {
      neurons_[kept] = neurons_[i];
      std::copy(
          Centre(i), Centre(i) + inputSize_,
          centres_.begin() + static_cast<std::ptrdiff_t>(kept) * inputSize_);
    }
    ++kept;
  }
  neurons_.resize(static_cast<std::size_t>(kept));
  centres_.resize(static_cast<std::size_t>(kept) * inputSize_);
}

void Net::KillWeaks() noexcept {
  // Written as "not at least" so that a NaN weight or limit removes.
  RemoveWhere([this](const Neuron& n) { return !(n.w >= weakLimit_); });
}

void Net::KillOlds(int32_t now) noexcept {
  if (now <= 0) return;
  // Widened so that a large Born + MaxAge does not wrap to a negative age.
  RemoveWhere(
      [this, now](const Neuron& n) { return int64_t{n.Born} + maxAge_ < now; });
}

}  // namespace kova
