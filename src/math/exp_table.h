// 2^(j/512) for j = 0 to 511 as hi + lo: hi the nearest double and lo the
// nearest double to the rest, so that their sum is within 2^-106 hi of the
// exact value. One entry's halves sit side by side, so that one 16-byte load
// reads both.
#pragma once

namespace kova {

constexpr int kExpTableBits = 9;
constexpr int kExpTableSize = 1 << kExpTableBits;

struct Exp2Entry {
  double hi, lo;
};

extern const Exp2Entry kExp2Table[kExpTableSize];

}  // namespace kova
