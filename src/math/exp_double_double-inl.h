// exp in double-double, for the lanes that the evaluation in double leaves
// undecided (exp_reduction-inl.h).
//
// r comes as rh + rl within 2^-112 (|rl| < 2^-58.8); e^r - 1 is a
// degree-7 polynomial in r (truncation 2^-99.5) whose higher terms use rh
// alone, and the product with the table entry is formed in double-double.
// The error of y = yh + yl against 2^(j/512) e^r, term by term: truncation
// 2^-99.5; the rounding of the coefficients 1/3! .. 1/7!, at most 2^-53 of
// each term, 2^-87; Horner's rounding in q (about 1/6, within 2^-55.9) times
// r^3: 2^-87.5; the rounding of rh q (below 2^-13.1) times r^2: 2^-88; rh for
// r in q, |rl| times 1/6 r^2: 2^-82.4; the double-double steps and the table,
// 2^-100 altogether. So |y - 2^(j/512) e^r| < 2^-82 y, and the rounding test
// allows 2^-77 y.
//
// The bounds hold for a fused MulAdd as for two roundings. A rounding test
// (RoundNormal, RoundSubnormal) passes only where every value within its
// bound rounds to the same double, so it never accepts a wrong one.
#pragma once

#include "math/exp_reduction-inl.h"

namespace kova {
namespace exp_lanes {

// The relative error the rounding tests allow.
constexpr double kDoubleDoubleTolerance = 0x1p-77;

// A rounding of 2^k y: the result, and two values that are equal when the
// rounding test decides it.
template <class P>
struct Rounded {
  P result, low, high;
};

// Where k > -1022 (2^k y normal): y's own rounding, when both ends of its
// error bound round alike.
template <class P>
Rounded<P> RoundNormal(Dd<P> y, P scale) noexcept {
  const P e = y.hi * P::Splat(kDoubleDoubleTolerance);
  const P low = y.hi + (y.lo - e);
  return {low * scale, low, y.hi + (y.lo + e)};
}

// Where k <= -1022: d = 2^(k+1074) y < 2^53 rounded to an integer n + step,
// the result in units of 2^-1074 (the products are exact). dh - n is exact;
// the rounding of f and of f +- e stays below 2^-51.
template <class P>
Rounded<P> RoundSubnormal(Dd<P> y, P subScale) noexcept {
  const P dh = y.hi * subScale;
  const P dl = y.lo * subScale;
  const P big = P::Splat(0x1p52);
  const P n = P::Select(P::Less(dh, big), (dh + big) - big, dh);
  const P f = (dh - n) + dl;  // |f| < 2
  const P e = dh * P::Splat(kDoubleDoubleTolerance) + P::Splat(0x1p-50);
  const P shift = P::Splat(kRoundShift);
  const P step = ((f - e) + shift) - shift;
  // Two exact products by 2^-537: a subnormal operand such as 2^-1074 is
  // slow on many processors.
  const P half = P::Splat(0x1p-537);
  return {(n + step) * half * half, step, ((f + e) + shift) - shift};
}

// r with `value` and a decided test in the lanes of `where`.
template <class P>
Rounded<P> Settled(typename P::Mask where, P value, Rounded<P> r) noexcept {
  return {P::Select(where, value, r.result), P::Select(where, value, r.low),
          P::Select(where, value, r.high)};
}

// r with 0.0 below kZeroBelow and 1.0 from kOneFrom on, decided.
template <class P>
Rounded<P> SettleOutside(P x, Rounded<P> r) noexcept {
  const typename P::Mask inRange = P::And(P::AtLeast(x, P::Splat(kZeroBelow)),
                                          P::Less(x, P::Splat(kOneFrom)));
  if (P::Bits(inRange) == kAllLanes<P>) return r;
  r = Settled(P::Less(x, P::Splat(kZeroBelow)), P::Splat(0.0), r);
  return Settled(P::AtLeast(x, P::Splat(kOneFrom)), P::Splat(1.0), r);
}

// e^x correctly rounded in the lanes where `decided`
// is set on return: all but NaN and those whose rounding test failed.
template <class P>
__attribute__((noinline)) P InDoubleDouble(P x,
                                           typename P::Mask& decided) noexcept {
  // A lane outside [kZeroBelow, kOneFrom) (NaN too) computes on a stand-in
  // inside it, and takes 0.0 or 1.0 in the end.
  const Reduced<P> d =
      Reduce(P::Min(P::Max(x, P::Splat(kZeroBelow)), P::Splat(kOneFrom)));
  const P m = d.m;
  const P th = d.th;
  const P tl = d.tl;
  // TwoSum adds -m kStepMid (exact) to x - m kStepHi exactly.
  Dd<P> r = TwoSum(d.r1, m * P::Splat(-kStepMid));
  r.lo = P::MulAdd(m, P::Splat(-kStepLo), r.lo);
  // e^r - 1 = r + r^2 (1/2 + r q).
  const P q = P::MulAdd(
      r.hi,
      P::MulAdd(r.hi,
                P::MulAdd(r.hi, P::MulAdd(r.hi, P::Splat(kC7), P::Splat(kC6)),
                          P::Splat(kC5)),
                P::Splat(kC4)),
      P::Splat(kC3));
  const Dd<P> a = FastTwoSum(P::Splat(0.5), r.hi * q);
  Dd<P> s = TwoProduct(r.hi, r.hi);
  s.lo = P::MulAdd(P::Splat(2.0) * r.hi, r.lo, s.lo);
  Dd<P> b = TwoProduct(s.hi, a.hi);
  b.lo = b.lo + P::MulAdd(s.hi, a.lo, s.lo * a.hi);
  Dd<P> p = FastTwoSum(r.hi, b.hi);
  p.lo = p.lo + (r.lo + b.lo);
  // y = t (1 + p) for the table entry t.
  const Dd<P> tp = TwoProduct(th, p.hi);
  Dd<P> y = FastTwoSum(th, tp.hi);
  y.lo = y.lo + (tp.lo + (tl + P::MulAdd(th, p.lo, tl * p.hi)));
  Rounded<P> e = RoundNormal(y, d.scale);
  const typename P::Mask isNormal = P::AtLeast(m, P::Splat(kNormalFrom));
  if (P::Bits(isNormal) != kAllLanes<P>) {
    const P subScale =
        P::Scale(P::Min(m, P::Splat(kNormalFrom - 1.0)) + P::Splat(kRoundShift),
                 kSubnormalBias);
    const Rounded<P> subnormal = RoundSubnormal(y, subScale);
    e = {P::Select(isNormal, e.result, subnormal.result),
         P::Select(isNormal, e.low, subnormal.low),
         P::Select(isNormal, e.high, subnormal.high)};
  }
  e = SettleOutside(x, e);
  decided = P::And(P::Equal(x, x), P::Equal(e.low, e.high));
  return e.result;
}

}  // namespace exp_lanes
}  // namespace kova
