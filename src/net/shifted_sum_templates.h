// The output's terms shifted by an exponent, written once for any pack P of
// exp_kernel_templates.h, for the output in the log domain: the sum over
// neurons, in index order, of w e^(e - shift) in double-double, with a bound
// on its error against the exact sum for the doubles e, w and shift.
//
// Every lane computes its term with plain IEEE operations and exact products
// (ProductError) only, never a fused multiply-add whose rounding differs, and
// the terms are added in index order by scalar code: the sum has the same
// bits on every instruction set.
//
// One term, for d = e - shift <= 0 (d.hi + d.lo exactly, by TwoSum): the
// reduction of exp's quick evaluation, x = d.hi = (512 k + j) ln2/512 + r,
// with d.lo added to r. x - j kStepHi is exact, j kStepTail and the
// subtraction round once each (2^-77 and 2^-64.5), kStepTail's own error is
// 2^-79 and adding d.lo (|d.lo| <= 2^-43.5) rounds once (2^-64.5): r is
// within 2^-63.4 of its exact value. e^r - 1 = r + r^2 A(r), A of degree 3
// (truncation 2^-72.5), A within 2^-52.5, r^2, r^2 A and the last sum
// rounded: p is within 2^-63.3 of e^r - 1 for the computed r, 2^-62.35 with
// r's own error. t = th + (th p + tl) for the table entry th + tl (2^-106):
// th (p - exact) 2^-61.35, the two roundings of th p + tl and the omitted tl p
// 2^-63.4 + 2^-63 + 2^-63.4: th + lo is within 2^-60.5 of 2^(j/512) e^r,
// which is at least 1. The scaling by 2^k is exact where the results are
// normal (a lane with d below kKeptFrom is dropped, so 2^k >= 2^-1021),
// w th' = hi + err exactly (ProductError: both normal and hi >= kSmallestKept
// leaves the exact error representable), and err + w lo' rounds twice
// (2^-62.4 each, relative to hi; lo' may be subnormal, 2^-1075, which is
// 2^-114 of hi). So |hi + lo - w e^d| < kTermError hi, and a lane with d.hi
// and d.lo both 0 is exact (th = 1, every correction 0).
//
// A dropped lane (w > 0, e > -infinity, d below kKeptFrom or hi below
// kSmallestKept) has a term below kDroppedBound. Lanes with w = 0 or
// e = -infinity have the exact term 0.
//
// The sum: hi is added by TwoSum (exact) and its error and lo to the low
// part; each of those two additions rounds by at most 2^-53 of its result,
// and the bound adds those results' magnitudes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "net/exp_kernel_templates.h"
#include "net/log_sum.h"

namespace kova {
namespace shifted_lanes {

constexpr double kKeptFrom = -708.0;
constexpr double kSmallestKept = 0x1p-960;
constexpr double kDroppedBound = 0x1p-959;
constexpr double kTermError = 0x1p-59;
// Terms a chunk holds between the lanes and the index-order sum.
constexpr int32_t kChunk = 256;

// One pack of terms: hi + lo, and for the bound the rounded terms' hi and 1.0
// for each dropped term (0.0 elsewhere).
template <class P>
struct Terms {
  P hi, lo, rounded, dropped;
};

// e^r - 1 for the reduced argument, as in exp's quick evaluation but without
// fused steps.
template <class P>
P ExpMinusOne(P r) noexcept {
  using namespace exp_lanes;
  const P r2 = r * r;
  const P a = r2 * (r * P::Splat(kC5) + P::Splat(kC4)) +
              (r * P::Splat(kC3) + P::Splat(0.5));
  return r2 * a + r;
}

template <class P>
Terms<P> TermsOf(P e, P w, P shift) noexcept {
  using namespace exp_lanes;
  const P zero = P::Splat(0.0);
  const Dd<P> d = TwoSum(e, zero - shift);
  // A dropped lane computes on a stand-in and takes 0.0 in the end.
  const P x = P::Max(d.hi, P::Splat(kKeptFrom));
  const P roundShift = P::Splat(kRoundShift);
  const P t = x * P::Splat(kInvStep) + roundShift;
  const P m = t - roundShift;  // exact
  P th, tl;
  P::Lookup(t, th, tl);
  const P scale = P::Scale(t, kScaleBias);
  const P r1 = x - m * P::Splat(kStepHi);  // exact
  const P r = (r1 - m * P::Splat(kStepTail)) + d.lo;
  const P lo = th * ExpMinusOne(r) + tl;
  const P ths = th * scale;
  const P hi = w * ths;
  const P low = P::ProductError(w, ths, hi) + w * (lo * scale);
  const auto kept = P::And(P::AtLeast(d.hi, P::Splat(kKeptFrom)),
                           P::AtLeast(hi, P::Splat(kSmallestKept)));
  const auto counted =
      P::And(P::Less(zero, w),
             P::Less(P::Splat(-std::numeric_limits<double>::infinity()), e));
  const auto exact = P::And(P::Equal(d.hi, zero), P::Equal(d.lo, zero));
  const P keptHi = P::Select(kept, hi, zero);
  return {keptHi, P::Select(kept, low, zero), P::Select(exact, zero, keptHi),
          P::Select(kept, zero, P::Select(counted, P::Splat(1.0), zero))};
}

// The running sum in index order, and what its bound needs.
struct Accumulator {
  double hi = 0.0, lo = 0.0;
  double rounded = 0.0;      // sum of the rounded terms' hi
  double lowRounding = 0.0;  // sum of the magnitudes the low part rounds
  double dropped = 0.0;

  void Add(double termHi, double termLo, double termRounded,
           double termDropped) noexcept {
    const exp_lanes::Dd<double> s = exp_lanes::TwoSum(hi, termHi);
    hi = s.hi;
    const double low = s.lo + termLo;
    lo = lo + low;
    lowRounding += (low < 0.0 ? -low : low) + (lo < 0.0 ? -lo : lo);
    rounded += termRounded;
    dropped += termDropped;
  }

  // The bound, with room for the roundings of its own few steps.
  ShiftedSum Result() const noexcept {
    const double bound =
        rounded * kTermError + lowRounding * 0x1p-53 + dropped * kDroppedBound;
    return {hi, lo, bound * (1.0 + 0x1p-20)};
  }
};

// The terms of the `count` lanes of one chunk, kWidth at a time; the last
// pack is filled up with weight 0.0, which gives exact zeros.
template <class P>
void ChunkTerms(const double* e, const double* w, P shift, int32_t count,
                double (&out)[4][kChunk]) noexcept {
  for (int32_t i = 0; i < count; i += P::kWidth) {
    const int32_t used = std::min<int32_t>(P::kWidth, count - i);
    double el[P::kWidth] = {}, wl[P::kWidth] = {};
    const bool whole = used == P::kWidth;
    if (!whole) {
      std::copy(e + i, e + count, el);
      std::copy(w + i, w + count, wl);
    }
    const Terms<P> t = TermsOf(P::Load(whole ? e + i : el),
                               P::Load(whole ? w + i : wl), shift);
    double lanes[4][P::kWidth];
    t.hi.Store(lanes[0]);
    t.lo.Store(lanes[1]);
    t.rounded.Store(lanes[2]);
    t.dropped.Store(lanes[3]);
    for (int k = 0; k < 4; ++k) {
      std::copy(lanes[k], lanes[k] + used, out[k] + i);
    }
  }
}

template <class P>
ShiftedSum ScanShiftedSum(const double* exponent, const double* w, int32_t n,
                          double shift) noexcept {
  alignas(64) double terms[4][kChunk];
  Accumulator sum;
  const P s = P::Splat(shift);
  for (int32_t first = 0; first < n; first += kChunk) {
    const int32_t count = std::min(kChunk, n - first);
    ChunkTerms<P>(exponent + first, w + first, s, count, terms);
    for (int32_t i = 0; i < count; ++i) {
      sum.Add(terms[0][i], terms[1][i], terms[2][i], terms[3][i]);
    }
  }
  return sum.Result();
}

}  // namespace shifted_lanes
}  // namespace kova
