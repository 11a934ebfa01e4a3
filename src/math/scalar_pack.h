// The pack of exp_lanes-inl.h with a single double.
#pragma once

#include <cstdint>

#include "math/bits.h"
#include "math/exp_lanes-inl.h"
#include "math/exp_table.h"

namespace kova {

// One lane, for the scalar exp and the double-double steps outside the
// vector loops.
struct ScalarPack {
  static constexpr int kWidth = 1;
  using Mask = bool;
  double v;

  static ScalarPack Splat(double s) noexcept { return {s}; }
  friend ScalarPack operator+(ScalarPack a, ScalarPack b) noexcept {
    return {a.v + b.v};
  }
  friend ScalarPack operator-(ScalarPack a, ScalarPack b) noexcept {
    return {a.v - b.v};
  }
  friend ScalarPack operator*(ScalarPack a, ScalarPack b) noexcept {
    return {a.v * b.v};
  }
  // When the comparison is false, b is returned: a NaN in either operand gives b, and so do equal
  // values, so Min(+0.0, -0.0) is -0.0. Operand order therefore matters.
  static ScalarPack Min(ScalarPack a, ScalarPack b) noexcept {
    return a.v < b.v ? a : b;
  }
  // As in Min, ties and NaN yield b.
  static ScalarPack Max(ScalarPack a, ScalarPack b) noexcept {
    return a.v > b.v ? a : b;
  }
  static Mask Less(ScalarPack a, ScalarPack b) noexcept { return a.v < b.v; }
  // False when either operand is NaN, as Less is, so neither is the negation of the other.
  static Mask AtLeast(ScalarPack a, ScalarPack b) noexcept {
    return a.v >= b.v;
  }
  static Mask Equal(ScalarPack a, ScalarPack b) noexcept { return a.v == b.v; }
  static Mask And(Mask a, Mask b) noexcept { return a && b; }
  static Mask Or(Mask a, Mask b) noexcept { return a || b; }
  // One bit per lane, hence just 0 or 1 here.
  static unsigned Bits(Mask m) noexcept { return m ? 1u : 0u; }
  static ScalarPack Select(Mask m, ScalarPack a, ScalarPack b) noexcept {
    return m ? a : b;
  }
  // Written as a multiply and an add, not as an fma call.
  static ScalarPack MulAdd(ScalarPack a, ScalarPack b, ScalarPack c) noexcept {
    return {a.v * b.v + c.v};
  }
  // p must be the rounded product a * b, since the error is measured against it.
  static ScalarPack ProductError(ScalarPack a, ScalarPack b,
                                 ScalarPack p) noexcept {
    return exp_lanes::DekkerError(a, b, p);
  }
  // The index comes from the bit pattern of t, not its numeric value; hi and lo are from the same
  // entry.
  static void Lookup(ScalarPack t, ScalarPack& hi, ScalarPack& lo) noexcept {
    const Exp2Entry& e = kExp2Table[exp_lanes::TableIndex(BitsOf(t.v))];
    hi.v = e.hi;
    lo.v = e.lo;
  }
  // Works on the encoding of t in integer arithmetic, with no floating-point multiplication here.
  static ScalarPack Scale(ScalarPack t, uint64_t bias) noexcept {
    return {FromBits(exp_lanes::ScaleBits(BitsOf(t.v), bias))};
  }
};

}  // namespace kova
