// The output's terms shifted by an exponent, written once for any pack P of
// exp_reduction-inl.h, for the output in the log domain: the sum over
// neurons of w e^(e - shift) in double-double, with a bound on its error
// against the exact sum for the doubles e, w and shift.
//
// Every lane computes its term with plain IEEE operations and exact products
// (ProductError) only, never a fused multiply-add whose rounding differs, and
// the terms are added in an order fixed by kShiftedSumLanes alone
// (ScanShiftedSum): the sum has the same bits on every instruction set.
//
// One term, for d = e - shift <= 0 (d.hi + d.lo exactly, by TwoSum): the
// reduction of exp's quick evaluation, x = d.hi = m ln2/512 + r with
// m = 512 k + j, and d.lo added to r. x - m kStepHi is exact, m kStepTail and
// the subtraction round once each (2^-77 and 2^-64.5), kStepTail's own error is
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
// and the bound adds those results' magnitudes. The bound's own sums of
// positive values round to within n 2^-53 of themselves, which the factor
// 1 + 2^-20 it is given covers for n < 2^30.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "kernels/kernels.h"
#include "math/exp_reduction-inl.h"
#include "math/log_sum.h"

namespace kova {
namespace shifted_lanes {

constexpr double kKeptFrom = -708.0;
constexpr double kSmallestKept = 0x1p-960;
constexpr double kDroppedBound = 0x1p-959;
constexpr double kTermError = 0x1p-59;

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

// 1.0 in the lanes whose term is not exactly 0 (w > 0, e > -infinity).
template <class P>
P Counted(P e, P w) noexcept {
  const P zero = P::Splat(0.0);
  const auto counted =
      P::And(P::Less(zero, w),
             P::Less(P::Splat(-std::numeric_limits<double>::infinity()), e));
  return P::Select(counted, P::Splat(1.0), zero);
}

template <class P>
Terms<P> TermsOf(P e, P w, P shift) noexcept {
  using namespace exp_lanes;
  const P zero = P::Splat(0.0);
  const Dd<P> d = TwoSum(e, zero - shift);
  // Most lanes of a network far from the point are dropped: the terms of
  // such a pack need no evaluation.
  const auto near = P::AtLeast(d.hi, P::Splat(kKeptFrom));
  if (P::Bits(near) == 0) return {zero, zero, zero, Counted(e, w)};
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
  const auto kept = P::And(near, P::AtLeast(hi, P::Splat(kSmallestKept)));
  const auto exact = P::And(P::Equal(d.hi, zero), P::Equal(d.lo, zero));
  const P keptHi = P::Select(kept, hi, zero);
  return {keptHi, P::Select(kept, low, zero), P::Select(exact, zero, keptHi),
          P::Select(kept, zero, Counted(e, w))};
}

// Running sums of terms and of what the bound needs. Adding a zero term
// changes none of them (the low part does not round then), so a pack filled
// up with zeros leaves every sum as it was.
template <class P>
struct Accumulator {
  P hi = P::Splat(0.0), lo = P::Splat(0.0);
  P rounded = P::Splat(0.0);      // the rounded terms' hi
  P lowRounding = P::Splat(0.0);  // the magnitudes the low part rounds
  P dropped = P::Splat(0.0);
  P nans = P::Splat(0.0);  // lanes with a NaN exponent or weight

  static P Magnitude(P x) noexcept { return P::Max(x, P::Splat(0.0) - x); }

  void Add(P e, P w, const Terms<P>& t) noexcept {
    const P zero = P::Splat(0.0);
    const exp_lanes::Dd<P> s = exp_lanes::TwoSum(hi, t.hi);
    hi = s.hi;
    const P low = s.lo + t.lo;
    lo = lo + low;
    const P rounding = Magnitude(low) + Magnitude(lo);
    lowRounding = lowRounding + P::Select(P::Equal(low, zero), zero, rounding);
    rounded = rounded + t.rounded;
    dropped = dropped + t.dropped;
    const auto numbers = P::And(P::Equal(e, e), P::Equal(w, w));
    nans = nans + P::Select(numbers, zero, P::Splat(1.0));
  }
};

// The order of the sum: lane l of kShiftedSumLanes sums the terms of the
// neurons l, l + kShiftedSumLanes, l + 2 kShiftedSumLanes and so on, in that
// order, and the lanes are added from 0 up. A pack of kWidth lanes keeps
// kShiftedSumLanes / kWidth accumulators and the packs take turns, so every
// pack width gives this one order, and the same bits.
template <class P>
struct SumLanes {
  static_assert(kShiftedSumLanes % P::kWidth == 0,
                "packs share the sum's lanes");
  static constexpr int32_t kTurns = kShiftedSumLanes / P::kWidth;
  Accumulator<P> turns[kTurns];

  void Load(const ShiftedLanes& from) noexcept {
    for (int32_t t = 0; t < kTurns; ++t) {
      Accumulator<P>& a = turns[t];
      const int32_t l = t * P::kWidth;
      a.hi = P::Load(from.hi + l);
      a.lo = P::Load(from.lo + l);
      a.rounded = P::Load(from.rounded + l);
      a.lowRounding = P::Load(from.lowRounding + l);
      a.dropped = P::Load(from.dropped + l);
      a.nans = P::Load(from.nans + l);
    }
  }
  void Store(ShiftedLanes& to) const noexcept {
    for (int32_t t = 0; t < kTurns; ++t) {
      const Accumulator<P>& a = turns[t];
      const int32_t l = t * P::kWidth;
      a.hi.Store(to.hi + l);
      a.lo.Store(to.lo + l);
      a.rounded.Store(to.rounded + l);
      a.lowRounding.Store(to.lowRounding + l);
      a.dropped.Store(to.dropped + l);
      a.nans.Store(to.nans + l);
    }
  }
  // Adds the terms of kShiftedSumLanes consecutive positions, position l to
  // lane l.
  void AddRow(const double* exponent, const double* w, P shift) noexcept {
    for (int32_t t = 0; t < kTurns; ++t) {
      const P e = P::Load(exponent + t * P::kWidth);
      const P wi = P::Load(w + t * P::kWidth);
      turns[t].Add(e, wi, TermsOf(e, wi, shift));
    }
  }
};

template <class P>
ShiftedSum ScanShiftedSum(const double* exponent, const double* w, int32_t n,
                          double shift) noexcept {
  SumLanes<P> lanes;
  const P s = P::Splat(shift);
  const int32_t whole = n - n % kShiftedSumLanes;
  for (int32_t i = 0; i < whole; i += kShiftedSumLanes) {
    lanes.AddRow(exponent + i, w + i, s);
  }
  if (whole < n) {
    double el[kShiftedSumLanes] = {}, wl[kShiftedSumLanes] = {};
    std::copy(exponent + whole, exponent + n, el);
    std::copy(w + whole, w + n, wl);
    lanes.AddRow(el, wl, s);
  }
  ShiftedLanes sums;
  lanes.Store(sums);
  return SumOfShiftedLanes(sums, 0.0);
}

// The terms of some neurons, each added to lane (index mod kShiftedSumLanes)
// in increasing index order, as ScanShiftedSum adds it: every lane's sums
// are those of the full scan over its neurons with the others left out. The
// neurons are queued by lane and the queues added a row at a time; a lane
// whose queue ran out takes the term of weight 0.0 and exponent -infinity,
// which is exactly 0 and counted nowhere (TermsOf: not kept, not counted,
// not NaN), and adding it changes no sum (Accumulator), so a lane's sums
// depend on its own neurons alone, wherever the stand-ins fall.
template <class P>
void AddShiftedTerms(ShiftedLanes& sums, const int32_t* neurons, int32_t count,
                     const double* exponent, const double* w,
                     double shift) noexcept {
  constexpr int32_t kQueued = 32;
  constexpr double kNone = -std::numeric_limits<double>::infinity();
  SumLanes<P> lanes;
  lanes.Load(sums);
  const P s = P::Splat(shift);
  double queuedE[kQueued][kShiftedSumLanes];
  double queuedW[kQueued][kShiftedSumLanes];
  int32_t queued[kShiftedSumLanes] = {};
  const auto flush = [&] {
    const int32_t rows = *std::max_element(queued, queued + kShiftedSumLanes);
    for (int32_t l = 0; l < kShiftedSumLanes; ++l) {
      for (int32_t r = queued[l]; r < rows; ++r) {
        queuedE[r][l] = kNone;
        queuedW[r][l] = 0.0;
      }
      queued[l] = 0;
    }
    for (int32_t r = 0; r < rows; ++r) lanes.AddRow(queuedE[r], queuedW[r], s);
  };
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = neurons[k];
    const int32_t l = i % kShiftedSumLanes;
    queuedE[queued[l]][l] = exponent[i];
    queuedW[queued[l]][l] = w[i];
    if (++queued[l] == kQueued) flush();
  }
  flush();
  lanes.Store(sums);
}

}  // namespace shifted_lanes
}  // namespace kova
