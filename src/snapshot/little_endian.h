// Fixed-width integers and doubles as little-endian bytes, whatever the byte
// order of the machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "math/bits.h"

namespace kova {

// Writes values one after the other, with no padding between them.
class LittleEndianWriter {
 public:
  explicit LittleEndianWriter(unsigned char* out) noexcept : out_(out) {}

  void U32(uint32_t v) noexcept {
    for (int b = 0; b < 4; ++b)
      *out_++ = static_cast<unsigned char>(v >> 8 * b);
  }
  void I32(int32_t v) noexcept { U32(static_cast<uint32_t>(v)); }
  void F64(double v) noexcept {
    const uint64_t bits = BitsOf(v);
    for (int b = 0; b < 8; ++b) {
      *out_++ = static_cast<unsigned char>(bits >> 8 * b);
    }
  }
  unsigned char* Position() const noexcept { return out_; }

 private:
  unsigned char* out_;
};

// Reads what LittleEndianWriter wrote. The caller has checked that the bytes
// are there.
class LittleEndianReader {
 public:
  explicit LittleEndianReader(const unsigned char* in) noexcept : in_(in) {}

  uint32_t U32() noexcept {
    uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= uint32_t{*in_++} << 8 * b;
    return v;
  }
  int32_t I32() noexcept {
    const uint32_t v = U32();
    int32_t s;
    std::memcpy(&s, &v, sizeof s);  // two's complement, without overflow
    return s;
  }
  double F64() noexcept {
    uint64_t bits = 0;
    for (int b = 0; b < 8; ++b) bits |= uint64_t{*in_++} << 8 * b;
    return FromBits(bits);
  }
  void Skip(std::size_t bytes) noexcept { in_ += bytes; }

 private:
  const unsigned char* in_;
};

}  // namespace kova
