// The slow, accurate paths of exp and log in fixed point, and the rounding of
// a fixed-point number to a double.
//
// Both compute their result v with an error below 2^-276 (absolute) in 288
// fractional bits and then round v itself to nearest. That rounding is the
// correctly rounded one unless the exact result lies within the error of a
// midpoint between two doubles. The worst cases of exp and log in binary64 are
// known from exhaustive searches: over the arguments the library passes, the
// hardest come within 2^-111.7 (exp) and 2^-114 (log) of a midpoint, relative
// to the result, while every result here has a relative error below 2^-220
// (exp: v in [1, 2]; log: |v| >= 2^-54). The tests run those hardest
// arguments and check that none comes within 2^-120.
#include <algorithm>
#include <cstdint>

#include "net/double_bits.h"
#include "net/exp_log.h"
#include "net/fixed_point.h"

namespace kova {

namespace {

using fixed::Fixed;

constexpr double kInvLn2 = 0x1.71547652b82fep+0;
constexpr uint64_t kHiddenBit = uint64_t{1} << 52;
constexpr uint64_t kFractionMask = kHiddenBit - 1;

}  // namespace

// e^r for 0 < r <= ln 2 (r below its exact value by less than 2^-277) by its
// Taylor series. Each term is computed below its exact value by less than
// 2^-287 (it is r/n times the previous one, n >= 2, r < 1: an error halves and
// one truncation of Mul and one of DivSmall are added), the series stops where
// a term truncates to zero (the tail is then below 2^-286) after at most 60
// terms; with r's own error (times e^r <= 2) the sum lies below e^r by less
// than 2^-276.
Fixed fixed::ExpOfReduced(const Fixed& r) noexcept {
  Fixed sum = fixed::Add(fixed::Integer(1), r);
  Fixed term = r;
  for (uint32_t n = 2;; ++n) {
    term = fixed::DivSmall(fixed::Mul(term, r), n);
    if (fixed::IsZero(term)) return sum;
    sum = fixed::Add(sum, term);
  }
}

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

// e^x = 2^-k e^r with k = ceil(-x / ln 2) and r = k ln 2 + x in (0, ln 2].
// k is estimated in double and corrected on the exact comparison of fixed-point
// values; k ln 2 (and so r) is below the exact one by less than 1076 2^-288.
double ExpAccurate(double x) noexcept {
  const uint64_t bits = BitsOf(x);
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1075;
  const Fixed ax =
      fixed::FromScaled((bits & kFractionMask) | kHiddenBit, exponent);
  auto k = static_cast<uint32_t>(static_cast<int32_t>(-x * kInvLn2));
  while (!fixed::Less(ax, fixed::MulSmall(fixed::kLn2, k))) ++k;
  while (k > 1 && fixed::Less(ax, fixed::MulSmall(fixed::kLn2, k - 1))) --k;
  const Fixed r = fixed::Sub(fixed::MulSmall(fixed::kLn2, k), ax);
  return fixed::RoundToDouble(fixed::ExpOfReduced(r), -static_cast<int>(k));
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
  const Fixed v =
      fixed::Sub(fixed::MulSmall(fixed::kLn2, static_cast<uint32_t>(-e)),
                 fixed::TwiceAtanh(s));
  return -fixed::RoundToDouble(v, 0);
}

}  // namespace kova
