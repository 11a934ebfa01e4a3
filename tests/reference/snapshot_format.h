// A second, literal implementation of the snapshot format of
// docs/snapshot-format.md over the reference's records: every field written
// and read byte by byte in the order of the document's tables, the checksum
// bit by bit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace reference {

// CRC-32C of data[0..size).
uint32_t Crc32c(const unsigned char* data, std::size_t size);

// As the library's entry points of the same names.
int SaveNet(const char* key, char* buffer, int capacity);
double LoadNet(const char* key, const char* buffer, int size);

}  // namespace reference
