// The bits of a double, and the special values the tests feed the library.
// Comparing bits tells -0.0 from 0.0, finds a NaN equal to itself and holds
// every result to the last bit.
#pragma once

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

inline uint64_t Bits(double v) {
  uint64_t b;
  std::memcpy(&b, &v, sizeof b);
  return b;
}

inline bool SameBits(double a, double b) { return Bits(a) == Bits(b); }

// The bits as 16 hexadecimal digits, the form in which the hosts that are
// compared across platforms and languages print doubles.
inline std::string HexBits(double v) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, Bits(v));
  return text;
}
