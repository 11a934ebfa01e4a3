// ln of a sum of weighted exponentials in fixed point, for the sums whose
// double-double evaluation cannot promise its result.
//
// With shift the largest exponent of a positive weight, each term is
// w e^(e - shift) = f 2^g 2^-k e^r: w = f 2^g (f in [1, 2), exact), and
// delta = shift - e >= 0 (exact as TwoSum's two doubles, their bits below
// 2^-288 dropped) = k ln2 - r with r in [0, ln2). The mantissa f e^r in
// [1, 4) is within 2^-274 of its exact value, and the terms are added in
// units of 2^E for the largest E = g - k so far, the sum shifted down
// (truncated) as E rises: the sum Sigma is at least 1 (the term with the
// largest E is not shifted), below 4n (n < 2^30 keeps it in the integer
// part), and within n 2^-273 of the exact sum in those units. A term whose
// weight is below 2^(g + 1) and whose delta is above (300 + g + 1 - gm) ln2,
// gm the largest binary exponent of a weight at the shift, is below 2^-300
// of that weight's term and is left out: n of them move the sum by less than
// n 2^-300 of itself. Every delta kept is below 1400 (g <= 0, gm >= -1074).
//
// ln S = (E + q) ln2 + 2 atanh(s) for Sigma = 2^q z, z in [1, 2),
// s = (z - 1) / (z + 1) truncated: ln Sigma is within n 2^-272 of the exact
// value, and with k ln2 (2^-288 k) and shift's own dropped bits the result
// v = shift + ln S is within n 2^-271 + 2^-276 of the exact value before its
// one rounding. So the result is within 2 units in the last place of the
// exact value wherever that is at least n 2^-220 in magnitude; a smaller one
// that is not 0 (a sum within n 2^-220 of e^-shift) is within n 2^-270.
// Where |shift| >= 2^30, a unit in its last place is at least 2^-22 and
// ln S (below 2^11) is taken to a double first.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "math/bits.h"
#include "math/exp_reduction-inl.h"
#include "math/fixed_point.h"
#include "math/log_sum.h"

namespace kova {

namespace {

using fixed::Fixed;

// A term below 2^-kNegligibleBits of the term at the shift is left out.
constexpr double kNegligibleBits = 300.0;
constexpr double kLargeShift = 0x1p30;
constexpr double kInvLn2 = 0x1.71547652b82fep+0;

// A finite double of the form m 2^e, m below 2^53, normalised for normal
// doubles (the hidden bit set).
struct Parts {
  uint64_t m;
  int e;
};

Parts PartsOf(double x) noexcept {
  const uint64_t bits = BitsOf(x);
  const int field = static_cast<int>((bits >> 52) & 0x7ff);
  if (field == 0) return {bits & kFractionMask, -1074};
  return {(bits & kFractionMask) | kHiddenBit, field - 1075};
}

// |x| for |x| < 2^31, its bits below 2^-288 dropped.
Fixed FixedOf(double x) noexcept {
  Parts p = PartsOf(x);
  if (p.e < fixed::kLowestBit) {
    const int drop = fixed::kLowestBit - p.e;
    p.m = drop >= 64 ? 0 : p.m >> drop;
    p.e = fixed::kLowestBit;
  }
  return fixed::FromScaled(p.m, p.e);
}

// a 2^-bits, truncated.
Fixed ShiftedDown(const Fixed& a, int bits) noexcept {
  if (bits == 0) return a;
  Fixed r{};
  for (int p = 31; p >= fixed::kLowestBit; --p) {
    if (fixed::BitAt(a, p) != 0 && p - bits >= fixed::kLowestBit) {
      fixed::SetBit(r, p - bits);
    }
  }
  return r;
}

// a / b for a < b, truncated.
Fixed Divided(Fixed a, const Fixed& b) noexcept {
  Fixed r{};
  for (int p = -1; p >= fixed::kLowestBit; --p) {
    a = fixed::MulSmall(a, 2);
    if (!fixed::Less(a, b)) {
      a = fixed::Sub(a, b);
      fixed::SetBit(r, p);
    }
  }
  return r;
}

// e^-delta = 2^-k e^r for delta >= 0: e^r in [1, 2), and k.
struct Exponential {
  Fixed mantissa;
  int k;
};

Exponential ExpOfMinus(const Fixed& delta, double estimate) noexcept {
  auto k = static_cast<uint32_t>(estimate * kInvLn2);
  while (fixed::Less(fixed::MulSmall(fixed::kLn2, k), delta)) ++k;
  while (k > 0 && !fixed::Less(fixed::MulSmall(fixed::kLn2, k - 1), delta)) {
    --k;
  }
  const Fixed r = fixed::Sub(fixed::MulSmall(fixed::kLn2, k), delta);
  return {fixed::ExpOfReduced(r), static_cast<int>(k)};
}

// d.hi + d.lo >= 0 (below 2^31) exactly, less the bits below 2^-288.
Fixed FixedOfSum(const exp_lanes::Dd<double>& d) noexcept {
  const Fixed hi = FixedOf(d.hi);
  return d.lo < 0.0 ? fixed::Sub(hi, FixedOf(d.lo))
                    : fixed::Add(hi, FixedOf(d.lo));
}

// The binary exponent g of a weight w > 0, w in [2^g, 2^(g + 1)), and its
// significand f = w 2^-g in [1, 2).
struct Weight {
  int g;
  Fixed f;
};

Weight WeightOf(double w) noexcept {
  const Parts p = PartsOf(w);
  // The position of m's top bit: m 2^-top in [1, 2).
  const int top = 63 - __builtin_clzll(p.m);
  return {p.e + top, fixed::FromScaled(p.m, -top)};
}

// The sum of the terms in units of 2^exponent.
struct ScaledSum {
  Fixed sum{};
  int exponent = 0;
  bool empty = true;

  void Add(const Fixed& mantissa, int e) noexcept {
    if (empty || e > exponent) {
      sum = empty ? Fixed{} : ShiftedDown(sum, e - exponent);
      exponent = e;
      empty = false;
    }
    sum = fixed::Add(sum, ShiftedDown(mantissa, exponent - e));
  }
};

bool Counted(double e, double w) noexcept {
  return w > 0.0 && e > -std::numeric_limits<double>::infinity();
}

// The largest binary exponent of a weight at the shift.
int LargestWeightAtShift(const double* e, const double* w, int32_t n,
                         double shift) noexcept {
  int largest = -1075;
  for (int32_t i = 0; i < n; ++i) {
    if (Counted(e[i], w[i]) && e[i] == shift) {
      largest = std::max(largest, WeightOf(w[i]).g);
    }
  }
  return largest;
}

ScaledSum SumOfTerms(const double* e, const double* w, int32_t n,
                     double shift) noexcept {
  const int largest = LargestWeightAtShift(e, w, n, shift);
  ScaledSum total;
  for (int32_t i = 0; i < n; ++i) {
    if (!Counted(e[i], w[i])) continue;
    const exp_lanes::Dd<double> delta = exp_lanes::TwoSum(shift, 0.0 - e[i]);
    const Weight weight = WeightOf(w[i]);
    if (delta.hi * kInvLn2 > kNegligibleBits + (weight.g + 1 - largest)) {
      continue;
    }
    const Exponential x = ExpOfMinus(FixedOfSum(delta), delta.hi);
    total.Add(fixed::Mul(weight.f, x.mantissa), weight.g - x.k);
  }
  return total;
}

// ln S = k ln2 + lnMantissa, k of either sign, as a sum of two magnitudes:
// the value is positive - negative.
struct SignedFixed {
  Fixed positive, negative;
};

SignedFixed LogOf(const ScaledSum& s) noexcept {
  const int q = fixed::TopBit(s.sum);
  const Fixed z = ShiftedDown(s.sum, q);
  const Fixed one = fixed::Integer(1);
  const Fixed atanh =
      fixed::TwiceAtanh(Divided(fixed::Sub(z, one), fixed::Add(z, one)));
  const int k = s.exponent + q;
  const Fixed kLn2 =
      fixed::MulSmall(fixed::kLn2, static_cast<uint32_t>(k < 0 ? -k : k));
  if (k >= 0) return {fixed::Add(atanh, kLn2), Fixed{}};
  return {atanh, kLn2};
}

// positive - negative rounded to the nearest double (+0.0 when equal).
double RoundedDifference(const Fixed& positive,
                         const Fixed& negative) noexcept {
  if (fixed::Less(positive, negative)) {
    return -fixed::RoundToDouble(fixed::Sub(negative, positive), 0);
  }
  const Fixed d = fixed::Sub(positive, negative);
  return fixed::IsZero(d) ? 0.0 : fixed::RoundToDouble(d, 0);
}

}  // namespace

double LogOfSumCareful(const double* e, const double* w, int32_t n,
                       double shift) noexcept {
  const SignedFixed ln = LogOf(SumOfTerms(e, w, n, shift));
  if (!(shift > -kLargeShift)) {
    return shift + RoundedDifference(ln.positive, ln.negative);
  }
  return RoundedDifference(ln.positive,
                           fixed::Add(ln.negative, FixedOf(shift)));
}

}  // namespace kova
