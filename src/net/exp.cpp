// The scalar Exp: the fast path of exp_kernel_templates.h on one double, and
// the cases around it.
#include "net/exp_kernel_templates.h"
#include "net/exp_log.h"
#include "net/scalar_pack.h"

namespace kova {

// The fast path settles the edges as well; returning early saves the work.
double Exp(double x) noexcept {
  if (x != x) return x;
  if (x < exp_lanes::kZeroBelow) return 0.0;
  if (x >= exp_lanes::kOneFrom) return 1.0;
  bool decided;
  const double y = exp_lanes::Fast(ScalarPack{x}, decided).v;
  return decided ? y : ExpAccurate(x);
}

}  // namespace kova
