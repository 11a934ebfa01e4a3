// The distance loops, written once for any pack P of kLanes doubles. P has
//   static P Load(const double*), static P Splat(double), void Store(double*),
//   lane-wise + - * / (each lane exactly the scalar IEEE operation),
//   static P Min(a, b) = (a < b ? a : b), static P Max(a, b) = (a > b ? a : b),
//   static P ZeroWhereBothZero(v, a, b): v with +0.0 in the lanes where a and
//   b are both 0.0.
// Each instruction set includes this file once and instantiates it with its
// own pack.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

#include "net/centre_layout.h"
#include "net/distance_kernels.h"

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

// Squared distances from the point x (coordinate k at x[k * xStride]) to the
// centres of one group: per lane, the sum over k in increasing order of
// (x[k] - Mu[k])^2, starting from 0.0.
template <class P>
P SquaredDistances(const double* x, int32_t xStride, const double* group,
                   int32_t inputSize) noexcept {
  P d2 = P::Splat(0.0);
  for (int32_t k = 0; k < inputSize; ++k) {
    const P d = P::Splat(x[k * xStride]) - P::Load(group + k * kLanes);
    d2 = d2 + d * d;
  }
  return d2;
}

// The same for two consecutive groups at once: two independent chains of
// additions keep the adders busy where one chain would wait on each sum.
template <class P>
void SquaredDistancesPair(const double* x, int32_t xStride, const double* group,
                          int32_t inputSize, P& first, P& second) noexcept {
  const double* next = group + GroupSize(inputSize);
  P d2a = P::Splat(0.0);
  P d2b = P::Splat(0.0);
  for (int32_t k = 0; k < inputSize; ++k) {
    const P xk = P::Splat(x[k * xStride]);
    const P da = xk - P::Load(group + k * kLanes);
    const P db = xk - P::Load(next + k * kLanes);
    d2a = d2a + da * da;
    d2b = d2b + db * db;
  }
  first = d2a;
  second = d2b;
}

template <class P>
void StoreExponents(P d2, const double* sigma2, double* exponent, P& nearest,
                    P& top) noexcept {
  const P s2 = P::Load(sigma2);
  const P e = P::ZeroWhereBothZero(P::Splat(-0.5) * d2 / s2, d2, s2);
  e.Store(exponent);
  nearest = P::Min(d2, nearest);
  top = P::Max(e, top);
}

template <class P>
ExponentScan ScanExponents(const double* x, const double* centres,
                           const double* sigma2, std::size_t groups,
                           int32_t inputSize, double* exponent) noexcept {
  const std::size_t stride = GroupSize(inputSize);
  P nearest = P::Splat(kInfinity);
  P top = P::Splat(-kInfinity);
  std::size_t g = 0;
  for (; g + 1 < groups; g += 2) {
    P a, b;
    SquaredDistancesPair<P>(x, 1, centres + g * stride, inputSize, a, b);
    StoreExponents(a, sigma2 + g * kLanes, exponent + g * kLanes, nearest, top);
    StoreExponents(b, sigma2 + (g + 1) * kLanes, exponent + (g + 1) * kLanes,
                   nearest, top);
  }
  if (g < groups) {
    const P d2 = SquaredDistances<P>(x, 1, centres + g * stride, inputSize);
    StoreExponents(d2, sigma2 + g * kLanes, exponent + g * kLanes, nearest,
                   top);
  }
  return {Lowest(nearest), Highest(top)};
}

// Folds one group's distances from the current centre into the group's
// nearest distances and into the current centre's own smallest.
template <class P>
void FoldNearest(P d2, double* nearest, P& own) noexcept {
  P::Min(d2, P::Load(nearest)).Store(nearest);
  own = P::Min(d2, own);
}

// Every pair is measured once: the distance from i to a later j is folded into
// both. Row i starts at its own group, where the lanes before i are measured a
// second time (harmless for a minimum) and lane i itself is masked out.
// (Mu_i - Mu_j)^2 and (Mu_j - Mu_i)^2 are the same double, so one sum serves
// both neurons.
template <class P>
void ScanNearest(const double* centres, int32_t n, int32_t inputSize,
                 double* nearest) noexcept {
  const std::size_t groups = GroupCount(n);
  const std::size_t stride = GroupSize(inputSize);
  for (std::size_t l = 0; l < groups * kLanes; ++l) nearest[l] = kInfinity;
  for (int32_t i = 0; i < n; ++i) {
    const double* xi = centres + CentreOffset(i, inputSize);
    const std::size_t home = static_cast<std::size_t>(i) / kLanes;
    P own = P::Splat(kInfinity);
    const P d2 =
        SquaredDistances<P>(xi, kLanes, centres + home * stride, inputSize);
    FoldNearest(WithLane(d2, i % kLanes, kInfinity), nearest + home * kLanes,
                own);
    std::size_t g = home + 1;
    for (; g + 1 < groups; g += 2) {
      P a, b;
      SquaredDistancesPair<P>(xi, kLanes, centres + g * stride, inputSize, a,
                              b);
      FoldNearest(a, nearest + g * kLanes, own);
      FoldNearest(b, nearest + (g + 1) * kLanes, own);
    }
    if (g < groups) {
      FoldNearest(
          SquaredDistances<P>(xi, kLanes, centres + g * stride, inputSize),
          nearest + g * kLanes, own);
    }
    const double m = Lowest(own);
    if (m < nearest[i]) nearest[i] = m;
  }
}

template <class P>
constexpr DistanceKernels KernelsOf() noexcept {
  return {&ScanExponents<P>, &ScanNearest<P>};
}

}  // namespace lanes
}  // namespace kova
