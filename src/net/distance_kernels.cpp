// The portable and SSE2 builds of the distance loops, and the choice of the
// best build for this processor.
#include "net/distance_kernels.h"

#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "net/activation.h"
#include "net/distance_kernel_templates.h"

namespace kova {

#if defined(KOVA_AVX2_KERNELS)
extern const DistanceKernels kAvx2Kernels;  // distance_kernels_avx2.cpp
#endif

namespace {

// Plain C++, for processors without SSE2 and as the yardstick in tests.
struct PortablePack {
  static constexpr int kGroupsAtOnce = 2;
  double v[kLanes];

  template <typename Op>
  static PortablePack Map(const PortablePack& a, const PortablePack& b,
                          Op op) noexcept {
    PortablePack r;
    for (int32_t l = 0; l < kLanes; ++l) r.v[l] = op(a.v[l], b.v[l]);
    return r;
  }
  static PortablePack Load(const double* p) noexcept {
    PortablePack r;
    for (int32_t l = 0; l < kLanes; ++l) r.v[l] = p[l];
    return r;
  }
  static PortablePack Splat(double s) noexcept {
    PortablePack r;
    for (double& x : r.v) x = s;
    return r;
  }
  void Store(double* p) const noexcept {
    for (int32_t l = 0; l < kLanes; ++l) p[l] = v[l];
  }
  friend PortablePack operator+(PortablePack a, PortablePack b) noexcept {
    return Map(a, b, [](double x, double y) { return x + y; });
  }
  friend PortablePack operator-(PortablePack a, PortablePack b) noexcept {
    return Map(a, b, [](double x, double y) { return x - y; });
  }
  friend PortablePack operator*(PortablePack a, PortablePack b) noexcept {
    return Map(a, b, [](double x, double y) { return x * y; });
  }
  friend PortablePack operator/(PortablePack a, PortablePack b) noexcept {
    return Map(a, b, [](double x, double y) { return x / y; });
  }
  static PortablePack Min(PortablePack a, PortablePack b) noexcept {
    return Map(a, b, [](double x, double y) { return x < y ? x : y; });
  }
  static PortablePack Max(PortablePack a, PortablePack b) noexcept {
    return Map(a, b, [](double x, double y) { return x > y ? x : y; });
  }
  static PortablePack ZeroWidthSpike(PortablePack e, PortablePack d2,
                                     PortablePack s2) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) {
      if (s2.v[l] == 0.0) e.v[l] = Exponent(d2.v[l], s2.v[l]);
    }
    return e;
  }
  static bool AnyAtLeast(PortablePack a, PortablePack b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) {
      if (a.v[l] >= b.v[l]) return true;
    }
    return false;
  }
  static bool AllLess(PortablePack a, PortablePack b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) {
      if (!(a.v[l] < b.v[l])) return false;
    }
    return true;
  }
  static bool AllAtMost(PortablePack a, PortablePack b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) {
      if (!(a.v[l] <= b.v[l])) return false;
    }
    return true;
  }
};

#if defined(__SSE2__)
// Two registers of two lanes each.
struct Sse2Pack {
  static constexpr int kGroupsAtOnce = 2;  // four chains in all
  __m128d lo, hi;

  static Sse2Pack Load(const double* p) noexcept {
    return {_mm_loadu_pd(p), _mm_loadu_pd(p + 2)};
  }
  static Sse2Pack Splat(double s) noexcept {
    const __m128d r = _mm_set1_pd(s);
    return {r, r};
  }
  void Store(double* p) const noexcept {
    _mm_storeu_pd(p, lo);
    _mm_storeu_pd(p + 2, hi);
  }
  friend Sse2Pack operator+(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_add_pd(a.lo, b.lo), _mm_add_pd(a.hi, b.hi)};
  }
  friend Sse2Pack operator-(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_sub_pd(a.lo, b.lo), _mm_sub_pd(a.hi, b.hi)};
  }
  friend Sse2Pack operator*(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_mul_pd(a.lo, b.lo), _mm_mul_pd(a.hi, b.hi)};
  }
  friend Sse2Pack operator/(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_div_pd(a.lo, b.lo), _mm_div_pd(a.hi, b.hi)};
  }
  // minpd and maxpd return their second operand unless the first is strictly
  // smaller (larger), as Min and Max must.
  static Sse2Pack Min(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_min_pd(a.lo, b.lo), _mm_min_pd(a.hi, b.hi)};
  }
  static Sse2Pack Max(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_max_pd(a.lo, b.lo), _mm_max_pd(a.hi, b.hi)};
  }
  static Sse2Pack ZeroWidthSpike(Sse2Pack e, Sse2Pack d2,
                                 Sse2Pack s2) noexcept {
    return {Spike(e.lo, d2.lo, s2.lo), Spike(e.hi, d2.hi, s2.hi)};
  }
  static __m128d Spike(__m128d e, __m128d d2, __m128d s2) noexcept {
    const __m128d zero = _mm_setzero_pd();
    const __m128d zeroWidth = _mm_cmpeq_pd(s2, zero);
    const __m128d centre = _mm_and_pd(zeroWidth, _mm_cmpeq_pd(d2, zero));
    const __m128d away = _mm_and_pd(zeroWidth, _mm_cmpgt_pd(d2, zero));
    const __m128d minusInf =
        _mm_set1_pd(-std::numeric_limits<double>::infinity());
    e = _mm_andnot_pd(centre, e);
    return _mm_or_pd(_mm_andnot_pd(away, e), _mm_and_pd(away, minusInf));
  }
  static bool AnyAtLeast(Sse2Pack a, Sse2Pack b) noexcept {
    return _mm_movemask_pd(_mm_or_pd(_mm_cmpge_pd(a.lo, b.lo),
                                     _mm_cmpge_pd(a.hi, b.hi))) != 0;
  }
  static bool AllLess(Sse2Pack a, Sse2Pack b) noexcept {
    return _mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(a.lo, b.lo),
                                      _mm_cmplt_pd(a.hi, b.hi))) == 3;
  }
  static bool AllAtMost(Sse2Pack a, Sse2Pack b) noexcept {
    return _mm_movemask_pd(_mm_and_pd(_mm_cmple_pd(a.lo, b.lo),
                                      _mm_cmple_pd(a.hi, b.hi))) == 3;
  }
};

constexpr DistanceKernels kSse2Kernels = lanes::KernelsOf<Sse2Pack>();
#endif

constexpr DistanceKernels kPortableKernels = lanes::KernelsOf<PortablePack>();

bool ProcessorHasAvx2() noexcept {
#if defined(KOVA_AVX2_KERNELS)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

const DistanceKernels& Best() noexcept {
  for (InstructionSet set : {InstructionSet::kAvx2, InstructionSet::kSse2}) {
    if (const DistanceKernels* k = KernelsFor(set)) return *k;
  }
  return kPortableKernels;
}

const DistanceKernels& Active() noexcept {
  static const DistanceKernels& best = Best();
  return best;
}

}  // namespace

const DistanceKernels* KernelsFor(InstructionSet set) noexcept {
  switch (set) {
    case InstructionSet::kAvx2:
#if defined(KOVA_AVX2_KERNELS)
      if (ProcessorHasAvx2()) return &kAvx2Kernels;
#endif
      return nullptr;
    case InstructionSet::kSse2:
#if defined(__SSE2__)
      return &kSse2Kernels;
#else
      return nullptr;
#endif
    case InstructionSet::kPortable:
      return &kPortableKernels;
  }
  return nullptr;
}

ExponentScan ExponentsTo(const double* x, const double* centres,
                         const double* sigma2, std::size_t groups,
                         int32_t inputSize, double* exponent) noexcept {
  return Active().exponentsTo(x, centres, sigma2, groups, inputSize, exponent);
}

ExponentScan WinnerExponentsTo(const double* x, const double* centres,
                               const double* sigma2, std::size_t groups,
                               int32_t inputSize, double margin,
                               double* exponent) noexcept {
  return Active().winnerExponentsTo(x, centres, sigma2, groups, inputSize,
                                    margin, exponent);
}

void NearestSquaredDistances(const double* centres, int32_t n,
                             int32_t inputSize, double* nearest) noexcept {
  Active().nearestSquaredDistances(centres, n, inputSize, nearest);
}

int32_t FirstAtLeast(const double* values, int32_t from, int32_t n,
                     double limit) noexcept {
  return Active().firstAtLeast(values, from, n, limit);
}

}  // namespace kova
