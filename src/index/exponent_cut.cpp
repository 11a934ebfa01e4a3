// A bisection over the doubles from -infinity to 0.0 in their order.
#include "index/exponent_cut.h"

#include <cstdint>
#include <limits>

#include "math/bits.h"
#include "math/exp_log.h"

namespace kova {

namespace {

// The doubles from -infinity to -0.0 in increasing order are the bit patterns
// from 0xfff0000000000000 down to 0x8000000000000000; +0.0 follows them.
// Key(v) numbers them upwards from 0.
uint64_t Key(double v) noexcept {
  const uint64_t bits = BitsOf(v);
  return bits == 0 ? 0xfff0000000000000 - 0x8000000000000000 + 1
                   : 0xfff0000000000000 - bits;
}

double FromKey(uint64_t key) noexcept {
  if (key == Key(0.0)) return 0.0;
  return FromBits(0xfff0000000000000 - key);
}

}  // namespace

// Exp(-infinity) is 0.0, at most any activation of at least 0.0: the search
// keeps a key whose exponent is at most the activation (lo) and one whose
// exponent is above it (hi).
double LargestExponentAtMost(double activation) noexcept {
  if (Exp(0.0) <= activation) return 0.0;
  uint64_t lo = Key(-std::numeric_limits<double>::infinity());
  uint64_t hi = Key(0.0);
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (Exp(FromKey(mid)) <= activation) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  return FromKey(lo);
}

// A rounded sum never falls as an operand rises, so the exponents whose
// difference is below `least` come first: -infinity's is (-infinity, or NaN
// for a shift of -infinity), shift's own is not (0.0).
double LargestExponentBelowShift(double shift, double least) noexcept {
  const double negated = 0.0 - shift;
  uint64_t lo = Key(-std::numeric_limits<double>::infinity());
  uint64_t hi = Key(shift);
  while (hi - lo > 1) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (FromKey(mid) + negated >= least) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return FromKey(lo);
}

// A term t >= 0 below half the gap g from sum up to the next double gives
// sum <= sum + t < sum + g / 2, which rounds to sum; g only grows with sum.
// A term Exp(e) * w is at most Exp(e) for w <= 1, since rounding is
// monotonic, so an exponent whose Exp is below g / 2 will do.
double NegligibleExponent(double sum) noexcept {
  const double gap = FromBits(BitsOf(sum) + 1) - sum;
  const double halfGap = gap / 2;  // exact unless it rounds to 0.0
  if (halfGap == 0.0) return -std::numeric_limits<double>::infinity();
  return LargestExponentAtMost(FromBits(BitsOf(halfGap) - 1));
}

}  // namespace kova
