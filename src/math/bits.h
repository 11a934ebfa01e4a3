// The encoding of a double as a 64-bit integer and back, and its fields.
#pragma once

#include <cstdint>
#include <cstring>

namespace kova {

// The implicit leading bit of a normal double's significand, and the mask of
// the stored fraction.
constexpr uint64_t kHiddenBit = uint64_t{1} << 52;
constexpr uint64_t kFractionMask = kHiddenBit - 1;

inline uint64_t BitsOf(double x) noexcept {
  uint64_t b;
  std::memcpy(&b, &x, sizeof b);
  return b;
}

inline double FromBits(uint64_t b) noexcept {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

}  // namespace kova
