// Where the library's exp crosses a given activation.
#pragma once

namespace kova {

// The largest exponent z <= 0 with Exp(z) <= activation (exp_log.h), for an
// activation of at least 0.0; 0.0 when even Exp(0.0) = 1.0 is at most it.
// Exp never falls as its argument rises, so every exponent at or below the
// result has an activation at most `activation`, and every one above it more.
double LargestExponentAtMost(double activation) noexcept;

}  // namespace kova
