// The activation of one neuron, and what the engine relies on in exp.
#pragma once

#include <limits>

#include "math/exp_log.h"

namespace kova {

// Bounds of Exp (exp_log.h), the correctly rounded exp, that the engine
// relies on to leave an exp unevaluated:
//  - for x >= kExpAccurateFrom, Exp(x) is within a factor 1 +- 2^-53 of e^x
//    (e^-708 > 2^-1022: the results there are normal doubles);
//  - Exp never falls as x rises (rounding is monotonic), so for
//    x < kExpAccurateFrom, Exp(x) <= Exp(-708) < 2^-1021.
constexpr double kExpAccurateFrom = -708.0;

// exp's argument for a neuron of width sigma2 at squared distance d2. A neuron
// of width 0.0 (a twin grown on an existing centre) is a spike: exponent 0.0
// (activation 1.0) at its own centre, -infinity (0.0) at any other point. The
// formula gives 0/0 = NaN at the centre, and also where d2 is the smallest
// subnormal, since -0.5 * d2 then rounds to -0.0. A NaN d2 (a NaN input to
// GetPredict) stays NaN.
inline double Exponent(double d2, double sigma2) noexcept {
  if (sigma2 == 0.0 && d2 >= 0.0) {
    return d2 == 0.0 ? 0.0 : -std::numeric_limits<double>::infinity();
  }
  return -0.5 * d2 / sigma2;
}

// The activation for an exponent from Exponent. A spike needs no case of its
// own: Exp(0.0) is 1.0 and Exp(-infinity) is 0.0.
inline double Activation(double exponent) noexcept { return Exp(exponent); }

}  // namespace kova
