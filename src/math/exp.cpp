// The scalar Exp: the evaluations in double and double-double of
// exp_lanes-inl.h on one double, then the one in fixed point, and the cases
// around them.
#include <cstdint>

#include "math/bits.h"
#include "math/exp_lanes-inl.h"
#include "math/exp_log.h"
#include "math/exp_table.h"

namespace kova {

namespace {

// One lane.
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
  static ScalarPack Min(ScalarPack a, ScalarPack b) noexcept {
    return a.v < b.v ? a : b;
  }
  static ScalarPack Max(ScalarPack a, ScalarPack b) noexcept {
    return a.v > b.v ? a : b;
  }
  static Mask Less(ScalarPack a, ScalarPack b) noexcept { return a.v < b.v; }
  static Mask AtLeast(ScalarPack a, ScalarPack b) noexcept {
    return a.v >= b.v;
  }
  static Mask Equal(ScalarPack a, ScalarPack b) noexcept { return a.v == b.v; }
  static Mask And(Mask a, Mask b) noexcept { return a && b; }
  static Mask Or(Mask a, Mask b) noexcept { return a || b; }
  static unsigned Bits(Mask m) noexcept { return m ? 1u : 0u; }
  static ScalarPack Select(Mask m, ScalarPack a, ScalarPack b) noexcept {
    return m ? a : b;
  }
  static ScalarPack MulAdd(ScalarPack a, ScalarPack b, ScalarPack c) noexcept {
    return {a.v * b.v + c.v};
  }
  static ScalarPack ProductError(ScalarPack a, ScalarPack b,
                                 ScalarPack p) noexcept {
    return exp_lanes::DekkerError(a, b, p);
  }
  static void Lookup(ScalarPack t, ScalarPack& hi, ScalarPack& lo) noexcept {
    const Exp2Entry& e = kExp2Table[exp_lanes::TableIndex(BitsOf(t.v))];
    hi.v = e.hi;
    lo.v = e.lo;
  }
  static ScalarPack Scale(ScalarPack t, uint64_t bias) noexcept {
    return {FromBits(exp_lanes::ScaleBits(BitsOf(t.v), bias))};
  }
};

}  // namespace

// The evaluations settle the edges as well; returning early saves the work.
double Exp(double x) noexcept {
  if (x != x) return x;
  if (x < exp_lanes::kZeroBelow) return 0.0;
  if (x >= exp_lanes::kOneFrom) return 1.0;
  bool decided;
  const double y = exp_lanes::Evaluate(ScalarPack{x}, decided).v;
  return decided ? y : ExpInFixedPoint(x);
}

}  // namespace kova
