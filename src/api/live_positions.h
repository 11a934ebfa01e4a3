// The positions of an append-only sequence that are still in use, for the
// registry: a network's index is the number of networks still registered
// before its position. A Fenwick tree of counts gives that number, and the
// position holding a given index, in time logarithmic in the positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova {

class LivePositions {
 public:
  // Makes room for one more position. Throws std::bad_alloc, leaving the
  // positions as they were; Append after it cannot fail.
  void ReserveOneMore();
  // Adds a live position at the end.
  void Append() noexcept;
  // Marks a live position as no longer in use.
  void Kill(std::size_t position) noexcept;
  // The live positions before position.
  std::size_t LiveBefore(std::size_t position) const noexcept;
  // The live position with `index` live positions before it, which must
  // exist.
  std::size_t PositionOfLive(std::size_t index) const noexcept;
  // Starts over with positions 0 to live - 1, all live, and gives back the
  // memory beyond what they need, as far as the allocator can.
  void Restart(std::size_t live) noexcept;

 private:
  // counts_[j - 1] holds the live positions among j - lowbit(j) to j - 1.
  std::vector<uint32_t> counts_;
};

}  // namespace kova
