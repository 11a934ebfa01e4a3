// log in 288-bit fixed point, its only evaluation (the error bound and why
// it gives the correctly rounded result: exp_fixed_point.cpp).
#include <cstdint>

#include "math/bits.h"
#include "math/exp_log.h"
#include "math/fixed_point.h"

namespace kova {

namespace {

using fixed::Fixed;
using fixed::kLn2;

}  // namespace

// 2 atanh(s) = ln((1 + s) / (1 - s)) for 0 <= s < 1/3 by its series
// 2 (s + s^3/3 + s^5/5 + ...). s is below its exact value by less than
// 2^-288, which moves the sum by less than 2^-287 (the derivative is at most
// 9/8); each power s^n is below the exact one by less than 2^-287 and each
// term by less than 2^-286, over at most 100 terms: twice the sum is off by
// less than 2^-277.
Fixed fixed::TwiceAtanh(const Fixed& s) noexcept {
  const Fixed s2 = fixed::Mul(s, s);
  Fixed sum = s;
  Fixed power = s;
  for (uint32_t n = 3;; n += 2) {
    power = fixed::Mul(power, s2);
    const Fixed term = fixed::DivSmall(power, n);
    if (fixed::IsZero(term)) return fixed::MulSmall(sum, 2);
    sum = fixed::Add(sum, term);
  }
}

// x = m 2^-52 2^e with m 2^-52 in [1, 2) and e <= -1, so
// -ln x = -e ln 2 - 2 atanh(s) with s = (m - 2^52) / (m + 2^52) in [0, 1/3).
// The difference is at least 2^-54 (x <= 1 - 2^-53) and off by less than
// 1074 2^-288 + 2^-277 < 2^-276.
double Log(double x) noexcept {
  const uint64_t bits = BitsOf(x);
  int e = static_cast<int>(bits >> 52) - 1023;
  uint64_t m = bits & kFractionMask;
  if (e == -1023) {  // subnormal: normalise
    e = -1022;
    while (m < kHiddenBit) {
      m <<= 1;
      --e;
    }
  } else {
    m |= kHiddenBit;
  }
  const Fixed s = fixed::Quotient(m - kHiddenBit, m + kHiddenBit);
  const Fixed v = fixed::Sub(fixed::MulSmall(kLn2, static_cast<uint32_t>(-e)),
                             fixed::TwiceAtanh(s));
  return -fixed::RoundToDouble(v, 0);
}

}  // namespace kova
