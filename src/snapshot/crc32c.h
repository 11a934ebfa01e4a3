// The checksum that closes a snapshot.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kova {

// CRC-32C (the Castagnoli polynomial, reflected, as iSCSI and ext4 use it) of
// data[0..size).
uint32_t Crc32c(const unsigned char* data, std::size_t size) noexcept;

// CRC-32C of runs of bytes given one after the other.
class Crc32cOfRuns {
 public:
  void Add(const unsigned char* data, std::size_t size) noexcept;
  uint32_t Value() const noexcept { return state_ ^ 0xFFFFFFFFu; }

 private:
  uint32_t state_ = 0xFFFFFFFFu;
};

}  // namespace kova
