// The bits of a double: comparing them tells -0.0 from 0.0 and holds every
// result to the last bit.
#pragma once

#include <cstdint>
#include <cstring>

inline uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}
