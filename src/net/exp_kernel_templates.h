// exp's fast path, written once for any pack P of P::kWidth doubles (one
// double for the scalar Exp, several lanes for the vector loops), and the loop
// that applies it to a block of arguments. Every result it returns is the
// correctly rounded one, so every pack gives the same bits, also where packs
// with a fused multiply-add compute other intermediate values. P has
//   static P Load(const double*), Splat(double); void Store(double*) const;
//   lane-wise + - * (each lane exactly the scalar IEEE operation);
//   static P Min(a, b) = (a < b ? a : b), Max(a, b) = (a > b ? a : b);
//   a type Mask with static Mask Less(a, b), AtLeast(a, b), Equal(a, b),
//   And(Mask, Mask), Or(Mask, Mask), static unsigned Bits(Mask) (bit l for
//   lane l),
//   static P Select(Mask, a, b) (a where the mask is set, b elsewhere;
//   Equal is false where a lane is NaN);
//   static P MulAdd(a, b, c): a b + c, fused (one rounding) where the pack
//   has it, else a product and a sum;
//   static P ProductError(a, b, p): a b - p exactly for p = fl(a b), by a
//   fused multiply-add or by Dekker's product (DekkerError);
//   static void Lookup(t, hi, lo) for t = kRoundShift + m, m = 512 k + j:
//   hi + lo = 2^(j/512) from kExp2Hi and kExp2Lo (TableIndex);
//   static P Scale(t, bias): the double whose bits are ScaleBits(bits of t,
//   bias), 2^(k + bias - kScaleBias).
//
// The fast path. x = (512 k + j) ln2/512 + r with |r| <= 0.5000001 ln2/512
// < 2^-10.52, and e^x = 2^k 2^(j/512) e^r. It tries a quick evaluation in
// plain doubles first and, where that cannot decide every lane, a careful one
// in double-double.
//
// Quick: r = x - m kStepHi - m kStepTail within 2^-63.9 (the first step is
// exact, the second rounds once or twice); e^r - 1 = r + r^2 A(r) with A of
// degree 3 (truncation 2^-72.6), A within 2^-53 (its last step and its
// half 1/2 + r/3! round once each: 2^-74 after the product), r^2 rounded
// (2^-75 after the product), p rounded (2^-64): p is within 2^-62.9 of
// e^r - 1, r's own error included. lo = hi p + lo' for the table entry
// hi + lo' rounds once more (2^-63, twice 2^-62) and leaves out lo' p (below
// 2^-63.5), so hi + lo is within 2^-61 of 2^(j/512) e^r; the test allows
// 2^-60 hi, the rounding of lo +- e (2^-63.5) included.
//
// Careful: r comes as rh + rl within 2^-112 (|rl| < 2^-58.8); e^r - 1 is a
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

#include <algorithm>
#include <cstdint>
#include <limits>

#include "net/exp_log.h"
#include "net/exp_table.h"

namespace kova {
namespace exp_lanes {

// ln2/512 = kStepHi + kStepMid + kStepLo within 2^-131: the first two have 33
// significant bits, so that m times them is exact for |m| < 2^20. kStepTail
// is the rest after kStepHi, rounded (within 2^-98).
constexpr double kStepHi = 0x1.62e42fef00000p-10;
constexpr double kStepMid = 0x1.473de6af00000p-43;
constexpr double kStepLo = 0x1.3c7673007e5edp-78;
constexpr double kStepTail = 0x1.473de6af278edp-43;
constexpr double kInvStep = 0x1.71547652b82fep+9;  // 512/ln2
// Adding and subtracting it rounds a double below 2^51 to an integer.
constexpr double kRoundShift = 0x1.8p52;
constexpr uint64_t kRoundShiftBits = 0x4338000000000000;
// Results below 2^-1075 round to +0.0: e^x < 2^-1075 for x < -745.14.
constexpr double kZeroBelow = -745.2;
// e^x rounds to 1.0 from here on: 1 - 2^-54 < e^x <= 1.
constexpr double kOneFrom = -0x1p-54;
// m from here on has k > -1022: 2^k y is a normal double (y > 0.999).
constexpr double kNormalFrom = -1021.0 * kExpTableSize;
// The relative errors the rounding tests allow.
constexpr double kTolerance = 0x1p-77;
constexpr double kQuickTolerance = 0x1p-60;
// 1/n! for n = 3 to 7, rounded.
constexpr double kC3 = 0x1.5555555555555p-3;
constexpr double kC4 = 0x1.5555555555555p-5;
constexpr double kC5 = 0x1.1111111111111p-7;
constexpr double kC6 = 0x1.6c16c16c16c17p-10;
constexpr double kC7 = 0x1.a01a01a01a01ap-13;

// The integer parts of Lookup and Scale, lane by lane, for bits those of
// t = kRoundShift + m, m = 512 k + j: the table index j, and the encoding of
// 2^(k + bias - kScaleBias) (k + 1023 with kScaleBias: 2^k).
constexpr uint64_t TableIndex(uint64_t bits) noexcept {
  return bits & (kExpTableSize - 1);
}
constexpr uint64_t kScaleBias = 1023 - (kRoundShiftBits >> kExpTableBits);
constexpr uint64_t kSubnormalBias = kScaleBias + 1074;
constexpr uint64_t ScaleBits(uint64_t bits, uint64_t bias) noexcept {
  return ((bits >> kExpTableBits) + bias) << 52;
}

template <class P>
constexpr unsigned kAllLanes = (1u << P::kWidth) - 1;

template <class P>
struct Dd {
  P hi, lo;
};

// a + b exactly, for |a| >= |b| or a = 0.
template <class P>
Dd<P> FastTwoSum(P a, P b) noexcept {
  const P s = a + b;
  return {s, b - (s - a)};
}

// a + b exactly.
template <class P>
Dd<P> TwoSum(P a, P b) noexcept {
  const P s = a + b;
  const P bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a b - p exactly for p = fl(a b) (Dekker, with Veltkamp's 26-bit halves),
// for products far from overflow and underflow.
template <class P>
P DekkerError(P a, P b, P p) noexcept {
  const P split = P::Splat(0x1.0000002p27);  // 2^27 + 1
  const P ca = split * a;
  const P ah = ca - (ca - a);
  const P al = a - ah;
  const P cb = split * b;
  const P bh = cb - (cb - b);
  const P bl = b - bh;
  return (((ah * bh - p) + ah * bl) + al * bh) + al * bl;
}

template <class P>
Dd<P> TwoProduct(P a, P b) noexcept {
  const P p = a * b;
  return {p, P::ProductError(a, b, p)};
}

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
  const P e = y.hi * P::Splat(kTolerance);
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
  const P e = dh * P::Splat(kTolerance) + P::Splat(0x1p-50);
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

// The steps both evaluations share: m and the table entry, 2^k (for the
// normal results only: the evaluations set the others aside), the exact
// x - m kStepHi.
template <class P>
struct Reduced {
  P m, th, tl, scale, r1;
};

// For x in [kZeroBelow, 0] (|m| < 2^20). Elsewhere the values are of no use
// but harmless: the table index is masked, the rest is arithmetic. Always
// inlined, like Quick: GCC may otherwise call one copy from both evaluations,
// and the quick loops then run at less than half their speed.
template <class P>
__attribute__((always_inline)) inline Reduced<P> Reduce(P x) noexcept {
  // m = 512 k + j, the nearest integer to x 512/ln2. x - m kStepHi is exact:
  // both are multiples of 2^-63 (|x| > 2^-11 unless m = 0) and the
  // difference is below 2^-10.
  Reduced<P> d;
  const P shift = P::Splat(kRoundShift);
  const P t = P::MulAdd(x, P::Splat(kInvStep), shift);
  d.m = t - shift;  // exact
  P::Lookup(t, d.th, d.tl);
  d.scale = P::Scale(t, kScaleBias);
  d.r1 = P::MulAdd(d.m, P::Splat(-kStepHi), x);
  return d;
}

// The quick evaluation. It decides the lanes with a normal result (m at
// least kNormalFrom, x <= 0) whose test passes, and those below kZeroBelow
// (0.0, common where neurons are narrow); NaN, x > 0 and the subnormal
// results it leaves to the careful one. A(r) is evaluated as
// (1/2 + r/3!) + r^2 (1/4! + r/5!), whose two independent halves shorten the
// chain of dependent steps.
template <class P>
__attribute__((always_inline)) inline P Quick(
    P x, typename P::Mask& decided) noexcept {
  const Reduced<P> d = Reduce(x);
  const P r = P::MulAdd(d.m, P::Splat(-kStepTail), d.r1);
  const P r2 = r * r;
  const P a = P::MulAdd(r2, P::MulAdd(r, P::Splat(kC5), P::Splat(kC4)),
                        P::MulAdd(r, P::Splat(kC3), P::Splat(0.5)));
  const P p = P::MulAdd(r2, a, r);
  const P lo = P::MulAdd(d.th, p, d.tl);
  const P e = d.th * P::Splat(kQuickTolerance);
  const typename P::Mask normal = P::And(P::AtLeast(d.m, P::Splat(kNormalFrom)),
                                         P::AtLeast(P::Splat(0.0), x));
  const P low = d.th + (lo - e);
  // A NaN bound leaves the lanes outside undecided.
  const P high = P::Select(normal, d.th + (lo + e),
                           P::Splat(std::numeric_limits<double>::quiet_NaN()));
  // Below kZeroBelow the result is 0.0.
  const typename P::Mask below = P::Less(x, P::Splat(kZeroBelow));
  decided = P::Or(P::Equal(low, high), below);
  return P::Select(below, P::Splat(0.0), low * d.scale);
}

// The careful evaluation: e^x correctly rounded in the lanes where `decided`
// is set on return: all but NaN and those whose rounding test failed.
template <class P>
__attribute__((noinline)) P Careful(P x, typename P::Mask& decided) noexcept {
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

// e^x correctly rounded in the lanes where `decided` is set on return: the
// quick evaluation where it decides every lane, else the careful one. The
// quick one is inlined into the loops (its constants stay in registers), the
// careful one, rarely needed, is not.
template <class P>
__attribute__((always_inline)) inline P Fast(
    P x, typename P::Mask& decided) noexcept {
  const P quick = Quick(x, decided);
  if (P::Bits(decided) == kAllLanes<P>) return quick;
  return Careful(x, decided);
}

// Arguments that ExpBlock takes through the quick evaluation before it
// settles the lanes left undecided.
constexpr int32_t kBlockChunk = 256;

// Settles the `count` lanes of x and y listed in `lanes`, which the quick
// evaluation left undecided: kWidth at a time by the careful evaluation (the
// last pack filled up with 0.0), and what that leaves by the scalar Exp.
template <class P>
void SettleUndecided(const double* x, double* y, const int32_t* lanes,
                     int32_t count) noexcept {
  for (int32_t first = 0; first < count; first += P::kWidth) {
    const int32_t used = std::min<int32_t>(P::kWidth, count - first);
    double in[P::kWidth] = {};
    for (int32_t l = 0; l < used; ++l) in[l] = x[lanes[first + l]];
    typename P::Mask decided;
    double out[P::kWidth];
    Careful(P::Load(in), decided).Store(out);
    const unsigned bits = P::Bits(decided);
    for (int32_t l = 0; l < used; ++l) {
      const int32_t i = lanes[first + l];
      y[i] = (bits >> l & 1) != 0 ? out[l] : Exp(x[i]);
    }
  }
}

// y[i] = Exp(x[i]) for i below n. A chunk at a time, every pack of kWidth
// lanes goes through the quick evaluation alone and the lanes it leaves
// undecided (about 1 in 80) are listed; they are settled together after the
// chunk, so that a pack of the careful evaluation serves several of them. The
// last n % kWidth go to the scalar Exp.
template <class P>
void ExpBlock(const double* x, double* y, int32_t n) noexcept {
  const int32_t whole = n - n % P::kWidth;
  for (int32_t first = 0; first < whole; first += kBlockChunk) {
    const int32_t end = std::min(whole, first + kBlockChunk);
    int32_t lanes[kBlockChunk];
    int32_t count = 0;
    for (int32_t i = first; i < end; i += P::kWidth) {
      typename P::Mask decided;
      Quick(P::Load(x + i), decided).Store(y + i);
      for (unsigned open = ~P::Bits(decided) & kAllLanes<P>; open != 0;
           open &= open - 1) {
        lanes[count++] = i - first + __builtin_ctz(open);
      }
    }
    SettleUndecided<P>(x + first, y + first, lanes, count);
  }
  for (int32_t i = whole; i < n; ++i) y[i] = Exp(x[i]);
}

}  // namespace exp_lanes
}  // namespace kova
