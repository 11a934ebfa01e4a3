#include "api/live_positions.h"

#include <algorithm>

#include "api/spare_room.h"

namespace kova {

namespace {
std::size_t LowBit(std::size_t j) noexcept { return j & (~j + 1); }
}  // namespace

void LivePositions::ReserveOneMore() {
  if (counts_.size() < counts_.capacity()) return;
  counts_.reserve(std::max<std::size_t>(8, 2 * counts_.capacity()));
}

// The new node covers the new position and the positions before it down to
// j - lowbit(j), whose count is the difference of two prefixes.
void LivePositions::Append() noexcept {
  const std::size_t j = counts_.size() + 1;
  const std::size_t covered = LiveBefore(j - 1) - LiveBefore(j - LowBit(j));
  counts_.push_back(static_cast<uint32_t>(covered + 1));
}

void LivePositions::Kill(std::size_t position) noexcept {
  for (std::size_t j = position + 1; j <= counts_.size(); j += LowBit(j)) {
    --counts_[j - 1];
  }
}

std::size_t LivePositions::LiveBefore(std::size_t position) const noexcept {
  std::size_t live = 0;
  for (std::size_t j = position; j > 0; j -= LowBit(j)) live += counts_[j - 1];
  return live;
}

// Descends from the largest power of two: at each step the prefix up to
// `found` holds at most `index` live positions.
std::size_t LivePositions::PositionOfLive(std::size_t index) const noexcept {
  std::size_t step = 1;
  while (2 * step <= counts_.size()) step *= 2;
  std::size_t found = 0;
  for (; step > 0; step /= 2) {
    if (found + step <= counts_.size() && counts_[found + step - 1] <= index) {
      found += step;
      index -= counts_[found - 1];
    }
  }
  return found;
}

void LivePositions::Restart(std::size_t live) noexcept {
  counts_.resize(live);
  for (std::size_t j = 1; j <= live; ++j) {
    counts_[j - 1] = static_cast<uint32_t>(LowBit(j));
  }
  GiveBackSpareRoom(counts_);
}

}  // namespace kova
