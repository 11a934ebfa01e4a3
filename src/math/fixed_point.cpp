// The rounding of a fixed-point number to a double.
#include "math/fixed_point.h"

#include <algorithm>
#include <cstdint>

#include "math/bits.h"

namespace kova {

double fixed::RoundToDouble(const Fixed& a, int scale) noexcept {
  const int top = TopBit(a);
  // The lowest bit the result keeps: 53 bits from the top, or the unit of the
  // subnormals, 2^-1074.
  const int lowest = std::max(top - 52, -1074 - scale);
  uint64_t q = 0;
  for (int p = top; p >= lowest; --p) q = 2 * q + BitAt(a, p);
  const bool half = BitAt(a, lowest - 1) != 0;
  if (half && ((q & 1) != 0 || AnyBitBelow(a, lowest - 1))) ++q;
  int e = lowest + scale;  // the result is q 2^e
  if (q == 2 * kHiddenBit) {
    q = kHiddenBit;
    ++e;
  }
  // Below 2^52 the result is subnormal, e is -1074, and q its encoding.
  if (q < kHiddenBit) return FromBits(q);
  return FromBits((static_cast<uint64_t>(e + 1075) << 52) |
                  (q & kFractionMask));
}

}  // namespace kova
