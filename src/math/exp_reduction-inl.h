// What exp's evaluations in double and in double-double share, written once
// for any pack P of P::kWidth doubles (one double for the scalar Exp, several
// lanes for the vector loops): the constants, the exact double-double steps
// and the argument reduction. Each evaluation returns only correctly rounded
// results, so every pack gives the same bits, also where packs with a fused
// multiply-add compute other intermediate values. P has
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
//   hi + lo = 2^(j/512) from kExp2Table (TableIndex);
//   static P Scale(t, bias): the double whose bits are ScaleBits(bits of t,
//   bias), 2^(k + bias - kScaleBias).
//
// x = (512 k + j) ln2/512 + r with |r| <= 0.5000001 ln2/512 < 2^-10.52, and
// e^x = 2^k 2^(j/512) e^r. The evaluation in double (exp_double-inl.h) is
// tried first; where it cannot decide every lane, the one in double-double
// (exp_double_double-inl.h).
#pragma once

#include <cstdint>

#include "math/exp_table.h"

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

// The steps both evaluations share: m and the table entry, 2^k (for the
// normal results only: the evaluations set the others aside), the exact
// x - m kStepHi.
template <class P>
struct Reduced {
  P m, th, tl, scale, r1;
};

// For x in [kZeroBelow, 0] (|m| < 2^20). Elsewhere the values are of no use
// but harmless: the table index is masked, the rest is arithmetic. Always
// inlined, like InDouble: GCC may otherwise call one copy from both
// evaluations, and the loops in double then run at less than half their speed.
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

}  // namespace exp_lanes
}  // namespace kova
