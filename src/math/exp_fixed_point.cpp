// exp in 288-bit fixed point, the last of its evaluations.
//
// Exp and Log compute their result v with an error below 2^-276 (absolute) in
// 288 fractional bits and then round v itself to nearest. That rounding is the
// correctly rounded one unless the exact result lies within the error of a
// midpoint between two doubles. The worst cases of exp and log in binary64 are
// known from exhaustive searches: over the arguments the library passes, the
// hardest come within 2^-111.7 (exp) and 2^-114 (log) of a midpoint, relative
// to the result, while every result here has a relative error below 2^-220
// (exp: v in [1, 2]; log: |v| >= 2^-54). The tests run those hardest
// arguments and check that none comes within 2^-120.
#include <cstdint>

#include "math/bits.h"
#include "math/exp_log.h"
#include "math/fixed_point.h"

namespace kova {

namespace {

using fixed::Fixed;
using fixed::kLn2;

constexpr double kInvLn2 = 0x1.71547652b82fep+0;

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

// e^x = 2^-k e^r with k = ceil(-x / ln 2) and r = k ln 2 + x in (0, ln 2].
// k is estimated in double and corrected on the exact comparison of fixed-point
// values; k ln 2 (and so r) is below the exact one by less than 1076 2^-288.
double ExpInFixedPoint(double x) noexcept {
  const uint64_t bits = BitsOf(x);
  const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1075;
  const Fixed ax =
      fixed::FromScaled((bits & kFractionMask) | kHiddenBit, exponent);
  auto k = static_cast<uint32_t>(static_cast<int32_t>(-x * kInvLn2));
  while (!fixed::Less(ax, fixed::MulSmall(kLn2, k))) ++k;
  while (k > 1 && fixed::Less(ax, fixed::MulSmall(kLn2, k - 1))) --k;
  const Fixed r = fixed::Sub(fixed::MulSmall(kLn2, k), ax);
  return fixed::RoundToDouble(fixed::ExpOfReduced(r), -static_cast<int>(k));
}

}  // namespace kova
