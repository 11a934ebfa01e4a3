// ln of a sum of weighted exponentials, sum over i of w[i] e^(e[i]), without
// forming the exponentials themselves: shifted by the largest exponent, the
// sum never underflows. The vector loops (kernels/kernels.h) give the
// shifted sum in double-double; these take its log.
#pragma once

#include <cstdint>

namespace kova {

// hi + lo approximates a sum of terms w e^(e - shift); the exact sum for the
// doubles e, w and shift lies within bound of hi + lo. nan: an e or a w is
// NaN (and the rest means nothing).
struct ShiftedSum {
  double hi, lo, bound;
  bool nan;
};

// shift + ln(exact sum) within 2 units in the last place, when the sum's
// bound and the log's own error are small enough to promise it; false
// otherwise (result unset). Double-double arithmetic, in plain IEEE steps.
bool LogOfShiftedSum(double shift, const ShiftedSum& sum,
                     double& result) noexcept;

// ln(sum over i below n of w[i] e^(e[i])) in fixed point, within 2 units in
// the last place, for e[i] <= shift, not NaN, where shift is the largest e[i]
// with w[i] > 0 and is finite, and w[i] in [0, 1]. Slow: for the sums that
// LogOfShiftedSum cannot promise.
double LogOfSumCareful(const double* e, const double* w, int32_t n,
                       double shift) noexcept;

}  // namespace kova
