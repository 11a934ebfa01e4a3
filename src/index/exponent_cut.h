// Where the library's exp crosses a given activation.
#pragma once

namespace kova {

// The largest exponent z <= 0 with Exp(z) <= activation (exp_log.h), for an
// activation of at least 0.0; 0.0 when even Exp(0.0) = 1.0 is at most it.
// Exp never falls as its argument rises, so every exponent at or below the
// result has an activation at most `activation`, and every one above it more.
double LargestExponentAtMost(double activation) noexcept;

// An exponent z such that a term Exp(e) * w with e <= z and 0 <= w <= 1,
// added to `sum` (0.0 or more, finite) in round-to-nearest, leaves it as it
// is: Exp(z) is below half the gap from sum to the next double, and so is
// any later sum's, since sums of such terms only rise. -infinity where that
// half gap is not a positive double.
double NegligibleExponent(double sum) noexcept;

// The largest exponent e <= shift (shift <= 0.0, not NaN) whose difference
// from shift, rounded as e + (0.0 - shift), is not at least `least` (< 0.0):
// every exponent at or below the result has such a difference, and every one
// above it (up to shift) does not. -infinity where shift is -infinity.
double LargestExponentBelowShift(double shift, double least) noexcept;

}  // namespace kova
