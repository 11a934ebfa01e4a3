// ln of a shifted sum in double-double, with the bound that decides whether
// the result is close enough to the exact value.
//
// S = hi + lo (normalised) = 2^k z (1 + zl/z), z in [sqrt(1/2), sqrt(2)), and
// ln S = k ln2 + 2 atanh(s), s = (z - 1 + zl) / (z + 1 + zl), |s| < 0.1716.
// z - 1 is exact (Sterbenz), the numerator and the denominator are formed by
// TwoSum (the denominator's zl rounds once, 2^-105 of it) and s = qh + ql by a
// double-double division (within 2^-98 |s|). 2 atanh(s) = 2s + T with
// T = 2 s^3 Q(s^2), Q(v) = 1/3 + v/5 + ... + v^11/25 (truncation below
// 2^-65 |2s|), evaluated in doubles from qh alone: qh^3 is within 3 2^-53 of
// s^3, v, qh^3, Q (Horner, 2^-51.96) and the product round, so T is within
// 2^-50 of itself, and |T| < 0.01 |2s|: 2^-56.6 |2s|. The three roundings
// that gather the low part add 2^-57.7 |2s|, and k ln2 = k ln2Hi (exact)
// + k ln2Lo (rounded, with the split's own error: 2^-84 |k|). So ln S is
// within 2^-55 |2qh| + 2^-82 |k| of ln(hi + lo), and zl, where it underflows,
// adds 2^-1074.
//
// A relative error eta of the sum moves ln by at most eta / (1 - eta). The
// result R = fl(Lh + Ll) for shift + ln S = Lh + Ll (TwoSum, then one rounding
// of the low part, 2^-53 |Ll|): if the whole error beta of Lh + Ll is at
// most half a unit in the last place of R, |R - exact| <= ulp(R) <= 2 ulp of
// the exact value (|exact| >= |R| - ulp(R) keeps it in R's binade or the one
// below).
#include <cstdint>

#include "math/bits.h"
#include "math/exp_reduction-inl.h"
#include "math/log_sum.h"
#include "math/scalar_pack.h"

namespace kova {

namespace {

using exp_lanes::Dd;
using exp_lanes::TwoProduct;
using exp_lanes::TwoSum;

// ln2 = kLn2Hi + kLn2Lo within 2^-86: kLn2Hi has 32 significant bits, so
// k kLn2Hi is exact for |k| < 2^21.
constexpr double kLn2Hi = 0x1.62e42feep-1;
constexpr double kLn2Lo = 0x1.a39ef35793c76p-33;
constexpr double kSqrt2 = 0x1.6a09e667f3bcdp+0;
// Below this the sum is left to the careful path (z's scaling stays normal).
constexpr double kSmallestSum = 0x1p-1000;
// The largest relative error of the sum this path works with.
constexpr double kLargestEta = 0x1p-10;
// 1/(2i + 3) for i = 0 to 11, rounded.
constexpr double kAtanhCoefficients[] = {
    1.0 / 3,  1.0 / 5,  1.0 / 7,  1.0 / 9,  1.0 / 11, 1.0 / 13,
    1.0 / 15, 1.0 / 17, 1.0 / 19, 1.0 / 21, 1.0 / 23, 1.0 / 25};

double PowerOfTwo(int k) noexcept {
  return FromBits(static_cast<uint64_t>(k + 1023) << 52);
}

double Magnitude(double x) noexcept { return x < 0.0 ? -x : x; }

// s^2 Q(s^2), from qh.
double AtanhTail(double qh) noexcept {
  const double v = qh * qh;
  double q = kAtanhCoefficients[11];
  for (int i = 10; i >= 0; --i) q = kAtanhCoefficients[i] + v * q;
  return v * q;
}

// ln(hi + lo) for hi >= kSmallestSum, normalised, and its error bound.
struct LogDd {
  double hi, lo, bound;
};

LogDd LogOf(double hi, double lo) noexcept {
  const uint64_t bits = BitsOf(hi);
  int k = static_cast<int>(bits >> 52) - 1023;
  double z = FromBits((bits & kFractionMask) | (uint64_t{1023} << 52));
  if (z > kSqrt2) {
    z *= 0.5;
    ++k;
  }
  const double zl = lo * PowerOfTwo(-k);
  const Dd<double> num = TwoSum(z - 1.0, zl);
  Dd<double> den = TwoSum(z, 1.0);
  den.lo = den.lo + zl;
  const double qh = num.hi / den.hi;
  const Dd<ScalarPack> p = TwoProduct(ScalarPack{qh}, ScalarPack{den.hi});
  const double ql =
      (((num.hi - p.hi.v) - p.lo.v) + (num.lo - qh * den.lo)) / den.hi;
  const double t = 2.0 * qh * AtanhTail(qh);
  const Dd<double> h = TwoSum(k * kLn2Hi, 2.0 * qh);
  const double low = h.lo + ((2.0 * ql + t) + k * kLn2Lo);
  const double bound = 0x1p-55 * Magnitude(2.0 * qh) +
                       0x1p-82 * Magnitude(static_cast<double>(k)) +
                       (lo != 0.0 ? 0x1p-1074 : 0.0);
  return {h.hi, low, bound};
}

// Half a unit in the last place of a normal r; 0.0 for 0.0 and for the tiny
// values this path does not promise.
double HalfUlp(double r) noexcept {
  const uint64_t field = (BitsOf(r) >> 52) & 0x7ff;
  return field > 53 ? FromBits((field - 53) << 52) : 0.0;
}

}  // namespace

bool LogOfShiftedSum(double shift, const ShiftedSum& sum,
                     double& result) noexcept {
  const Dd<double> s = TwoSum(sum.hi, sum.lo);
  if (!(s.hi >= kSmallestSum)) return false;
  const double eta = sum.bound / (s.hi * (1.0 - 0x1p-50));
  if (!(eta <= kLargestEta)) return false;
  const LogDd ln = LogOf(s.hi, s.lo);
  const Dd<double> l = TwoSum(shift, ln.hi);
  const double low = l.lo + ln.lo;
  const double r = l.hi + low;
  const double beta =
      (eta * (1.0 + 2.0 * eta) + ln.bound + 0x1p-53 * Magnitude(low)) *
      (1.0 + 0x1p-20);
  if (!(beta <= HalfUlp(r)) && !(beta == 0.0)) return false;
  result = r;
  return true;
}

}  // namespace kova
