// exp in plain doubles, the first of its evaluations (exp_reduction-inl.h).
//
// r = x - m kStepHi - m kStepTail within 2^-63.9 (the first step is
// exact, the second rounds once or twice); e^r - 1 = r + r^2 A(r) with A of
// degree 3 (truncation 2^-72.6), A within 2^-53 (its last step and its
// half 1/2 + r/3! round once each: 2^-74 after the product), r^2 rounded
// (2^-75 after the product), p rounded (2^-64): p is within 2^-62.9 of
// e^r - 1, r's own error included. lo = hi p + lo' for the table entry
// hi + lo' rounds once more (2^-63, twice 2^-62) and leaves out lo' p (below
// 2^-63.5), so hi + lo is within 2^-61 of 2^(j/512) e^r; the test allows
// 2^-60 hi, the rounding of lo +- e (2^-63.5) included.
//
// The bounds hold for a fused MulAdd as for two roundings. The test passes
// only where every value within its bound rounds to the same double, so it
// never accepts a wrong one.
#pragma once

#include <limits>

#include "math/exp_reduction-inl.h"

namespace kova {
namespace exp_lanes {

// The relative error the rounding test allows.
constexpr double kDoubleTolerance = 0x1p-60;

// It decides the lanes with a normal result (m at
// least kNormalFrom, x <= 0) whose test passes, and those below kZeroBelow
// (0.0, common where neurons are narrow); NaN, x > 0 and the subnormal
// results it leaves to the evaluation in double-double. A(r) is evaluated as
// (1/2 + r/3!) + r^2 (1/4! + r/5!), whose two independent halves shorten the
// chain of dependent steps.
template <class P>
__attribute__((always_inline)) inline P InDouble(
    P x, typename P::Mask& decided) noexcept {
  const Reduced<P> d = Reduce(x);
  const P r = P::MulAdd(d.m, P::Splat(-kStepTail), d.r1);
  const P r2 = r * r;
  const P a = P::MulAdd(r2, P::MulAdd(r, P::Splat(kC5), P::Splat(kC4)),
                        P::MulAdd(r, P::Splat(kC3), P::Splat(0.5)));
  const P p = P::MulAdd(r2, a, r);
  const P lo = P::MulAdd(d.th, p, d.tl);
  const P e = d.th * P::Splat(kDoubleTolerance);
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

}  // namespace exp_lanes
}  // namespace kova
