// The encoding of a double as a 64-bit integer and back.
#pragma once

#include <cstdint>
#include <cstring>

namespace kova {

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
