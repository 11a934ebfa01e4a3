// The checksum that closes a snapshot.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kova {

// CRC-32C (the Castagnoli polynomial, reflected, as iSCSI and ext4 use it) of
// data[0..size).
uint32_t Crc32c(const unsigned char* data, std::size_t size) noexcept;

}  // namespace kova
