// exp of a pack (exp_reduction-inl.h): in double where that decides every
// lane, else in double-double; and the loop that applies it to a block of
// arguments.
#pragma once

#include <algorithm>
#include <cstdint>

#include "math/exp_double-inl.h"
#include "math/exp_double_double-inl.h"
#include "math/exp_log.h"

namespace kova {
namespace exp_lanes {

// e^x correctly rounded in the lanes where `decided` is set on return: the
// evaluation in double where it decides every lane, else the one in
// double-double. The first is inlined into the loops (its constants stay in
// registers), the second, rarely needed, is not.
template <class P>
__attribute__((always_inline)) inline P Evaluate(
    P x, typename P::Mask& decided) noexcept {
  const P inDouble = InDouble(x, decided);
  if (P::Bits(decided) == kAllLanes<P>) return inDouble;
  return InDoubleDouble(x, decided);
}

// Arguments that ExpBlock takes through the evaluation in double before it
// settles the lanes left undecided.
constexpr int32_t kBlockChunk = 256;

// Settles the `count` lanes of x and y listed in `lanes`, which the
// evaluation in double left undecided: kWidth at a time in double-double (the
// last pack filled up with 0.0), and what that leaves by the scalar Exp, which
// ends in fixed point.
template <class P>
void SettleUndecided(const double* x, double* y, const int32_t* lanes,
                     int32_t count) noexcept {
  for (int32_t first = 0; first < count; first += P::kWidth) {
    const int32_t used = std::min<int32_t>(P::kWidth, count - first);
    double in[P::kWidth] = {};
    for (int32_t l = 0; l < used; ++l) in[l] = x[lanes[first + l]];
    typename P::Mask decided;
    double out[P::kWidth];
    InDoubleDouble(P::Load(in), decided).Store(out);
    const unsigned bits = P::Bits(decided);
    for (int32_t l = 0; l < used; ++l) {
      const int32_t i = lanes[first + l];
      y[i] = (bits >> l & 1) != 0 ? out[l] : Exp(x[i]);
    }
  }
}

// y[i] = Exp(x[i]) for i below n. A chunk at a time, every pack of kWidth
// lanes goes through the evaluation in double alone and the lanes it leaves
// undecided are listed: about 1 in 85 where the result is a normal double
// (measured over arguments uniform in [-708, 0]), and every one whose result
// is subnormal. They are settled together after the chunk, so that one pack
// in double-double serves several of them. The
// last n % kWidth go to the scalar Exp.
template <class P>
void ExpBlock(const double* x, double* y, int32_t n) noexcept {
  const int32_t whole = n - n % P::kWidth;
  for (int32_t first = 0; first < whole; first += kBlockChunk) {
    const int32_t end = std::min(whole, first + kBlockChunk);
    int32_t lanes[kBlockChunk];
    int32_t count = 0;
    for (int32_t i = first; i < end; i += P::kWidth) {
      typename P::Mask decided;
      InDouble(P::Load(x + i), decided).Store(y + i);
      for (unsigned open = ~P::Bits(decided) & kAllLanes<P>; open != 0;
           open &= open - 1) {
        lanes[count++] = i - first + __builtin_ctz(open);
      }
    }
    SettleUndecided<P>(x + first, y + first, lanes, count);
  }
  for (int32_t i = whole; i < n; ++i) y[i] = Exp(x[i]);
}

}  // namespace exp_lanes
}  // namespace kova
