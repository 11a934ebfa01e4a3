// The steps of the log output's shifted sum outside the vector loops: the
// total of its lanes, and the difference from the shift below which a term
// adds nothing to it.
#include <cstdint>
#include <limits>

#include "kernels/kernels.h"
#include "kernels/shifted_sum-inl.h"
#include "math/bits.h"
#include "math/scalar_pack.h"

namespace kova {

// The lanes in order, each added as Accumulator::Add adds a term. The dropped
// terms are counted in whole numbers, which add exactly in any order.
ShiftedSum SumOfShiftedLanes(const ShiftedLanes& lanes,
                             double moreDropped) noexcept {
  using namespace shifted_lanes;
  double sumHi = 0.0, sumLo = 0.0, sumRounded = 0.0, sumLowRounding = 0.0,
         sumDropped = moreDropped;
  bool nan = false;
  for (int32_t l = 0; l < kShiftedSumLanes; ++l) {
    const exp_lanes::Dd<double> t = exp_lanes::TwoSum(sumHi, lanes.hi[l]);
    sumHi = t.hi;
    const double low = t.lo + lanes.lo[l];
    sumLo = sumLo + low;
    sumLowRounding += lanes.lowRounding[l] + (low < 0.0 ? -low : low) +
                      (sumLo < 0.0 ? -sumLo : sumLo);
    sumRounded += lanes.rounded[l];
    sumDropped += lanes.dropped[l];
    nan = nan || lanes.nans[l] != 0.0;
  }
  const double bound = sumRounded * kTermError + sumLowRounding * 0x1p-53 +
                       sumDropped * kDroppedBound;
  // Room for the roundings of the bound's own few steps.
  return {sumHi, sumLo, bound * (1.0 + 0x1p-20), nan};
}

namespace {

// Whether a term of weight 1.0 whose difference from the shift rounds to d
// is kept. Every lane computes this with the same IEEE operations, so one
// lane answers for every instruction set. With shift 0.0 the difference is d
// itself (TwoSum(d, 0.0) is exact).
bool KeptAt(double d) noexcept {
  const shifted_lanes::Terms<ScalarPack> t =
      shifted_lanes::TermsOf(ScalarPack{d}, ScalarPack{1.0}, ScalarPack{0.0});
  return t.hi.v != 0.0;
}

}  // namespace

// Whether a term is kept depends on the rounded difference d alone (its low
// part enters only the term's low part) and on the weight: kept needs
// d >= kKeptFrom and the product hi = w (th 2^k) at least kSmallestKept.
// th 2^k never falls as d rises (m = round(512 d / ln2) never falls, and
// 2^(j/512) rounded rises with j and stays below 2), so for weight 1.0 the
// kept d are those from some least one up to 0.0; a weight w <= 1.0 gives a
// product no larger, so below that d no term is kept. Bisection over the
// magnitudes of the negative doubles, in the order of their bits.
double SmallestShiftedDifference() noexcept {
  uint64_t kept = BitsOf(0.0);
  uint64_t dropped = BitsOf(std::numeric_limits<double>::infinity());
  while (dropped - kept > 1) {
    const uint64_t mid = kept + (dropped - kept) / 2;
    if (KeptAt(-FromBits(mid))) {
      kept = mid;
    } else {
      dropped = mid;
    }
  }
  return -FromBits(kept);
}

}  // namespace kova
