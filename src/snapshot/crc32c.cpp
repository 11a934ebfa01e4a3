// CRC-32C by slicing: eight bytes a step through eight tables, the bytes left
// over one table lookup each.
#include "snapshot/crc32c.h"

#include <array>

namespace kova {

namespace {

constexpr uint32_t kPolynomial = 0x82F63B78u;  // 0x1EDC6F41 reflected

using Tables = std::array<std::array<uint32_t, 256>, 8>;

// tables[0][b] is the CRC of byte b; tables[k][b] that of byte b followed by
// k zero bytes, so that the eight bytes of a step are looked up independently
// and their CRCs combined by exclusive or.
constexpr Tables MakeTables() noexcept {
  Tables tables{};
  for (uint32_t byte = 0; byte < 256; ++byte) {
    uint32_t crc = byte;
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1u) != 0 ? (crc >> 1) ^ kPolynomial : crc >> 1;
    }
    tables[0][byte] = crc;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (uint32_t byte = 0; byte < 256; ++byte) {
      const uint32_t previous = tables[k - 1][byte];
      tables[k][byte] = (previous >> 8) ^ tables[0][previous & 0xFFu];
    }
  }
  return tables;
}

constexpr Tables kTables = MakeTables();

// Four bytes as a little-endian word, whatever the machine's byte order.
uint32_t Word(const unsigned char* p) noexcept {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
         uint32_t{p[3]} << 24;
}

}  // namespace

// The state is kept in a local: the bytes may alias it, so updating the
// member in the loop would store and reload it for every byte.
void Crc32cOfRuns::Add(const unsigned char* data, std::size_t size) noexcept {
  uint32_t crc = state_;
  for (; size >= 8; data += 8, size -= 8) {
    const uint32_t low = crc ^ Word(data);
    const uint32_t high = Word(data + 4);
    crc = kTables[7][low & 0xFFu] ^ kTables[6][(low >> 8) & 0xFFu] ^
          kTables[5][(low >> 16) & 0xFFu] ^ kTables[4][low >> 24] ^
          kTables[3][high & 0xFFu] ^ kTables[2][(high >> 8) & 0xFFu] ^
          kTables[1][(high >> 16) & 0xFFu] ^ kTables[0][high >> 24];
  }
  for (; size > 0; ++data, --size) {
    crc = (crc >> 8) ^ kTables[0][(crc ^ *data) & 0xFFu];
  }
  state_ = crc;
}

uint32_t Crc32c(const unsigned char* data, std::size_t size) noexcept {
  Crc32cOfRuns crc;
  crc.Add(data, size);
  return crc.Value();
}

}  // namespace kova
