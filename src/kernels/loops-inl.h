// The distance loops, written once for any pack P of kLanes doubles. P has
//   static P Load(const double*), static P Splat(double), void Store(double*),
//   lane-wise + - * / (each lane exactly the scalar IEEE operation),
//   static P Min(a, b) = (a < b ? a : b), static P Max(a, b) = (a > b ? a : b),
//   static P ZeroWidthSpike(e, d2, s2): e, except in the lanes where s2 is 0.0
//   and d2 is not NaN: there +0.0 where d2 is 0.0 and -infinity elsewhere
//   (Exponent in activation.h),
//   static bool AnyAtLeast(a, b): a >= b in some lane,
//   static bool AllLess(a, b), AllAtMost(a, b): a < b (a <= b) in every lane,
//   static constexpr int kGroupsAtOnce: groups the loops interleave;
// and what exp_reduction-inl.h asks of a pack, with kWidth = kLanes.
// Each instruction set includes this file once and instantiates it with its
// own pack.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "kernels/activation.h"
#include "kernels/centre_layout.h"
#include "kernels/kernels.h"
#include "kernels/shifted_sum-inl.h"
#include "math/exp_lanes-inl.h"

namespace kova {
namespace lanes {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

template <class P>
double Lowest(const P& p) noexcept {
  double v[kLanes];
  p.Store(v);
  double m = v[0];
  for (int32_t l = 1; l < kLanes; ++l) m = v[l] < m ? v[l] : m;
  return m;
}

template <class P>
double Highest(const P& p) noexcept {
  double v[kLanes];
  p.Store(v);
  double m = v[0];
  for (int32_t l = 1; l < kLanes; ++l) m = v[l] > m ? v[l] : m;
  return m;
}

template <class P>
P WithLane(const P& p, int32_t lane, double value) noexcept {
  double v[kLanes];
  p.Store(v);
  v[lane] = value;
  return P::Load(v);
}

// Adds coordinates `from` to `to` - 1 of the squared distances from the
// point x (coordinate k at x[k * xStride]) to the centres of G consecutive
// groups: per lane, (x[k] - Mu[k])^2 in increasing k. G groups at once give
// G independent chains of additions, which keeps the adders busy where one
// chain would wait on each sum. The same lines of the G groups at `ahead`
// are fetched into the cache meanwhile.
template <class P, int G>
void Accumulate(const double* x, int32_t xStride, const double* group,
                const double* ahead, int32_t inputSize, int32_t from,
                int32_t to, P (&d2)[G]) noexcept {
  const std::size_t stride = GroupSize(inputSize);
  for (int32_t k = from; k < to; ++k) {
    if (k % 2 == 0) {  // a cache line holds two coordinates of a group
      for (int j = 0; j < G; ++j) {
        __builtin_prefetch(ahead + j * stride + k * kLanes);
      }
    }
    const P xk = P::Splat(x[k * xStride]);
    for (int j = 0; j < G; ++j) {
      const P d = xk - P::Load(group + j * stride + k * kLanes);
      d2[j] = d2[j] + d * d;
    }
  }
}

// The whole squared distances to G groups, each sum starting from 0.0.
template <class P, int G>
void SquaredDistances(const double* x, int32_t xStride, const double* group,
                      const double* ahead, int32_t inputSize,
                      P (&d2)[G]) noexcept {
  for (P& v : d2) v = P::Splat(0.0);
  Accumulate<P, G>(x, xStride, group, ahead, inputSize, 0, inputSize, d2);
}

// Runs body(g, d2) over the groups from `first` to `groups` - 1, G groups at
// a time and then one at a time; d2 holds the squared distances from x to
// group g.
template <class P, int G, class Body>
void ForEachBlock(const double* x, int32_t xStride, const double* centres,
                  std::size_t first, std::size_t groups, int32_t inputSize,
                  Body& body) noexcept {
  const std::size_t stride = GroupSize(inputSize);
  std::size_t g = first;
  for (; g + G <= groups; g += G) {
    const double* block = centres + g * stride;
    const double* next = g + 2 * G <= groups ? block + G * stride : block;
    P d2[G];
    SquaredDistances<P, G>(x, xStride, block, next, inputSize, d2);
    for (int j = 0; j < G; ++j) body(g + j, d2[j]);
  }
  for (; g < groups; ++g) {
    const double* block = centres + g * stride;
    P d2[1];
    SquaredDistances<P, 1>(x, xStride, block, block, inputSize, d2);
    body(g, d2[0]);
  }
}

// Exponent (activation.h) of each lane.
template <class P>
P ExponentOf(P d2, P s2) noexcept {
  return P::ZeroWidthSpike(P::Splat(-0.5) * d2 / s2, d2, s2);
}

template <class P>
struct ExponentStore {
  const double* sigma2;
  double* exponent;
  P nearest = P::Splat(kInfinity);
  P top = P::Splat(-kInfinity);

  void operator()(std::size_t g, P d2) noexcept {
    const P e = ExponentOf(d2, P::Load(sigma2 + g * kLanes));
    e.Store(exponent + g * kLanes);
    nearest = P::Min(d2, nearest);
    top = P::Max(e, top);
  }
};

template <class P>
ExponentScan ScanExponents(const double* x, const double* centres,
                           const double* sigma2, std::size_t groups,
                           int32_t inputSize, double* exponent) noexcept {
  ExponentStore<P> store{sigma2, exponent};
  ForEachBlock<P, P::kGroupsAtOnce>(x, 1, centres, 0, groups, inputSize, store);
  return {Lowest(store.nearest), Highest(store.top)};
}

// Coordinates summed between two checks of the winner scan.
constexpr int32_t kCheckEvery = 8;

// The winner scan's bounds so far: the largest exponent minus the margin,
// and the smallest squared distance, over every lane finished.
template <class P>
struct WinnerBounds {
  P limit;
  P nearest;
};

// True if every lane of the G groups at `sigma2` is certain to end outside
// the bounds: the exponent of its partial sum is below the limit, and the
// partial sum is at least the nearest.
template <class P, int G>
bool AllOut(const P (&d2)[G], const double* sigma2,
            const WinnerBounds<P>& bounds) noexcept {
  for (int j = 0; j < G; ++j) {
    const P s2 = P::Load(sigma2 + j * kLanes);
    const P e = P::Splat(-0.5) * d2[j] / s2;
    if (!P::AllLess(e, bounds.limit) || !P::AllAtMost(bounds.nearest, d2[j])) {
      return false;
    }
  }
  return true;
}

// ScanExponents for the winner search: a block of G groups is given up, its
// exponents set to -infinity, once AllOut holds. Adding the remaining squares
// can only raise a sum and the exponent only falls as the sum rises (each
// step rounds monotonically), and the bounds only tighten towards the whole
// scan's, so a lane given up ends with a distance at least the scan's nearest
// and an exponent below its fl(max - margin): the search would not evaluate
// it.
template <class P>
ExponentScan ScanWinnerExponents(const double* x, const double* centres,
                                 const double* sigma2, std::size_t groups,
                                 int32_t inputSize, double margin,
                                 double* exponent) noexcept {
  constexpr int G = P::kGroupsAtOnce;
  const std::size_t stride = GroupSize(inputSize);
  ExponentStore<P> store{sigma2, exponent};
  WinnerBounds<P> bounds{P::Splat(-kInfinity), P::Splat(kInfinity)};
  std::size_t g = 0;
  for (; g + G <= groups; g += G) {
    const double* block = centres + g * stride;
    const double* next = g + 2 * G <= groups ? block + G * stride : block;
    P d2[G];
    for (P& v : d2) v = P::Splat(0.0);
    bool out = false;
    for (int32_t k = 0; k < inputSize && !out;) {
      const int32_t to = std::min(k + kCheckEvery, inputSize);
      Accumulate<P, G>(x, 1, block, next, inputSize, k, to, d2);
      k = to;
      out = k < inputSize && AllOut(d2, sigma2 + g * kLanes, bounds);
    }
    if (out) {
      for (int j = 0; j < G; ++j) {
        P::Splat(-kInfinity).Store(exponent + (g + j) * kLanes);
      }
      continue;
    }
    for (int j = 0; j < G; ++j) store(g + j, d2[j]);
    bounds = {P::Splat(Highest(store.top) - margin),
              P::Splat(Lowest(store.nearest))};
  }
  ForEachBlock<P, 1>(x, 1, centres, g, groups, inputSize, store);
  return {Lowest(store.nearest), Highest(store.top)};
}

// Neurons whose exponents, activations and terms the output holds at a time.
constexpr int32_t kOutputChunk = 256;

// Terms of the output sum waiting to be added, in index order. A template,
// as everything here, so that each instruction set compiles its own copy.
template <class P>
struct PendingTerms {
  const double* next = nullptr;
  int32_t count = 0;
  double sum = 0.0;

  void Add(int32_t n) noexcept {
    const int32_t added = std::min(n, count);
    for (int32_t i = 0; i < added; ++i) sum += next[i];
    next += added;
    count -= added;
  }
  void AddLanes() noexcept {
    if (count < kLanes) return Add(count);
    double s = sum;
    for (int32_t i = 0; i < kLanes; ++i) s += next[i];
    sum = s;
    next += kLanes;
    count -= kLanes;
  }
};

// The exponents of a chunk while the terms of the chunk before are added,
// kLanes of them per group: that chain of additions, each waiting on the
// last, then runs beside the distance loops instead of after them.
template <class P>
struct ExponentsBesideSum {
  const double* sigma2;
  double* exponent;
  PendingTerms<P>& pending;

  void operator()(std::size_t g, P d2) noexcept {
    ExponentOf(d2, P::Load(sigma2 + g * kLanes)).Store(exponent + g * kLanes);
    pending.AddLanes();
  }
};

// exp of a block: ExpBlock of some pack, the one of P unless another
// instruction set's is faster.
using ExpOfBlock = void (*)(const double*, double*, int32_t) noexcept;

// The network output, a chunk at a time: the exponents of the chunk, their
// activations (expOfBlock), and the terms activation times weight, which are
// added to the sum one after the other in index order during the next
// chunk's exponents. Every term is added: one that the output may skip is
// exactly +0.0 and leaves the sum as it was.
template <class P, ExpOfBlock expOfBlock = &exp_lanes::ExpBlock<P>>
double ScanOutput(const double* x, const double* centres, const double* sigma2,
                  const double* w, int32_t n, int32_t inputSize) noexcept {
  alignas(64) double exponent[kOutputChunk];
  alignas(64) double activation[kOutputChunk];
  alignas(64) double terms[2][kOutputChunk];
  PendingTerms<P> pending;
  for (int32_t first = 0, c = 0; first < n; first += kOutputChunk, ++c) {
    const int32_t count = std::min(kOutputChunk, n - first);
    ExponentsBesideSum<P> body{sigma2 + first, exponent, pending};
    ForEachBlock<P, P::kGroupsAtOnce>(x, 1,
                                      centres + CentreOffset(first, inputSize),
                                      0, GroupCount(count), inputSize, body);
    pending.Add(pending.count);
    expOfBlock(exponent, activation, count);
    double* t = terms[c % 2];
    for (int32_t l = 0; l < count; ++l) t[l] = activation[l] * w[first + l];
    pending.next = t;
    pending.count = count;
  }
  pending.Add(pending.count);
  return pending.sum;
}

// Folds the distances from centre i into the nearest distances of the groups
// they reach, and keeps their smallest for centre i itself.
template <class P>
struct NearestFold {
  double* nearest;
  std::size_t home;  // centre i's own group
  int32_t lane;      // centre i's lane in it
  P own = P::Splat(kInfinity);

  void operator()(std::size_t g, P d2) noexcept {
    if (g == home) d2 = WithLane(d2, lane, kInfinity);
    P::Min(d2, P::Load(nearest + g * kLanes)).Store(nearest + g * kLanes);
    own = P::Min(d2, own);
  }
};

// Every pair is measured once: the distance from i to a later j is folded into
// both. Row i starts at its own group, where the lanes before i are measured a
// second time (harmless for a minimum) and lane i itself is masked out.
// (Mu_i - Mu_j)^2 and (Mu_j - Mu_i)^2 are the same double, so one sum serves
// both neurons.
template <class P>
void ScanNearest(const double* centres, int32_t n, int32_t inputSize,
                 double* nearest) noexcept {
  const std::size_t groups = GroupCount(n);
  for (std::size_t l = 0; l < groups * kLanes; ++l) nearest[l] = kInfinity;
  for (int32_t i = 0; i < n; ++i) {
    NearestFold<P> fold{nearest, static_cast<std::size_t>(i) / kLanes,
                        i % kLanes};
    ForEachBlock<P, P::kGroupsAtOnce>(centres + CentreOffset(i, inputSize),
                                      kLanes, centres, fold.home, groups,
                                      inputSize, fold);
    const double m = Lowest(fold.own);
    if (m < nearest[i]) nearest[i] = m;
  }
}

// The first index from `from` on whose value is at least `limit`, or n.
template <class P>
int32_t FirstAtLeast(const double* v, int32_t from, int32_t n,
                     double limit) noexcept {
  const P bound = P::Splat(limit);
  int32_t i = from;
  for (; i + kLanes <= n; i += kLanes) {
    if (P::AnyAtLeast(P::Load(v + i), bound)) break;
  }
  for (; i < n; ++i) {
    if (v[i] >= limit) return i;
  }
  return n;
}

template <class P>
constexpr DistanceKernels KernelsOf() noexcept {
  return {&ScanExponents<P>,
          &ScanWinnerExponents<P>,
          &ScanOutput<P>,
          &ScanNearest<P>,
          &FirstAtLeast<P>,
          &exp_lanes::ExpBlock<P>,
          &shifted_lanes::ScanShiftedSum<P>,
          &shifted_lanes::AddShiftedTerms<P>};
}

}  // namespace lanes
}  // namespace kova
