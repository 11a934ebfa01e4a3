// Removal of weak, old and single neurons.
#include <cstdint>

#include "net/net.h"

namespace kova {

// Removing the doomed neurons one at a time from the last index down leaves
// the survivors in their order; a single stable compaction does the same in
// one pass.
template <typename Doomed>
void Net::RemoveWhere(Doomed doomed) noexcept {
  index_.RemoveWhere(doomed);
  int32_t kept = 0;
  for (int32_t i = 0; i < Size(); ++i) {
    if (doomed(i)) continue;
    if (kept != i) MoveNeuron(i, kept);
    ++kept;
  }
  Truncate(kept);
  KeepIndexCurrent();
}

void Net::KillWeaks() noexcept {
  // Written as "not at least" so that a NaN weight or limit removes.
  RemoveWhere([this](int32_t i) { return !(w_[i] >= weakLimit_); });
}

void Net::KillOlds(int32_t now) noexcept {
  if (now <= 0) return;
  // Widened so that a large Born + MaxAge does not wrap to a negative age.
  RemoveWhere(
      [this, now](int32_t i) { return int64_t{born_[i]} + maxAge_ < now; });
}

void Net::Remove(int32_t i) noexcept {
  index_.Remove(i);
  for (int32_t j = i + 1; j < Size(); ++j) MoveNeuron(j, j - 1);
  Truncate(Size() - 1);
  KeepIndexCurrent();
}

}  // namespace kova
