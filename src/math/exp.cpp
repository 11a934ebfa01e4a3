// The scalar Exp: the evaluations in double and double-double of
// exp_lanes-inl.h on one double, then the one in fixed point, and the cases
// around them.
#include "math/exp_lanes-inl.h"
#include "math/exp_log.h"
#include "math/scalar_pack.h"

namespace kova {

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
