// The AVX2 build of the distance loops and of exp: the four lanes of a group
// in one register. Only this file is compiled for AVX2 and FMA, and its code
// runs only after the processor was found to have both (dispatch.cpp).
#include "kernels/instruction_sets.h"

#if defined(KOVA_AVX2_KERNELS)

#include <immintrin.h>

// Every header, the standard ones that loops-inl.h uses among them, comes
// before target_begin.h.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "kernels/centre_layout.h"
#include "math/exp_table.h"

#define KOVA_TARGET "avx2,fma"
#include "kernels/target_begin.h"
// From here on, compiled for AVX2 and FMA.
#include "kernels/loops-inl.h"

namespace kova {
namespace {

struct Avx2Pack {
  static constexpr int kGroupsAtOnce = 4;
  static constexpr int kWidth = kLanes;
  using Mask = __m256d;
  __m256d v;

  static Mask Less(Avx2Pack a, Avx2Pack b) noexcept {
    return _mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ);
  }
  static Mask AtLeast(Avx2Pack a, Avx2Pack b) noexcept {
    return _mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ);
  }
  static Mask Equal(Avx2Pack a, Avx2Pack b) noexcept {
    return _mm256_cmp_pd(a.v, b.v, _CMP_EQ_OQ);
  }
  static Mask And(Mask a, Mask b) noexcept { return _mm256_and_pd(a, b); }
  static Mask Or(Mask a, Mask b) noexcept { return _mm256_or_pd(a, b); }
  static unsigned Bits(Mask m) noexcept {
    return static_cast<unsigned>(_mm256_movemask_pd(m));
  }
  static Avx2Pack Select(Mask m, Avx2Pack a, Avx2Pack b) noexcept {
    return {_mm256_blendv_pd(b.v, a.v, m)};
  }
  static Avx2Pack MulAdd(Avx2Pack a, Avx2Pack b, Avx2Pack c) noexcept {
    return {_mm256_fmadd_pd(a.v, b.v, c.v)};
  }
  // a b - p with one rounding of the exact value, which is a double.
  static Avx2Pack ProductError(Avx2Pack a, Avx2Pack b, Avx2Pack p) noexcept {
    return {_mm256_fmsub_pd(a.v, b.v, p.v)};
  }
  static void Lookup(Avx2Pack t, Avx2Pack& hi, Avx2Pack& lo) noexcept {
    const __m256i j = _mm256_and_si256(_mm256_castpd_si256(t.v),
                                       _mm256_set1_epi64x(kExpTableSize - 1));
    const __m128i j01 = _mm256_castsi256_si128(j);
    const __m128i j23 = _mm256_extracti128_si256(j, 1);
    const double* entries = &kExp2Table[0].hi;
    // The indices are below 2^9: the low halves of the lanes hold them, which
    // 32-bit code can read out as well.
    const double* e0 = entries + 2 * _mm_cvtsi128_si32(j01);
    const double* e1 = entries + 2 * _mm_extract_epi32(j01, 2);
    const double* e2 = entries + 2 * _mm_cvtsi128_si32(j23);
    const double* e3 = entries + 2 * _mm_extract_epi32(j23, 2);
    // {hi0, lo0, hi2, lo2} and {hi1, lo1, hi3, lo3}
    const __m256d even = _mm256_insertf128_pd(
        _mm256_castpd128_pd256(_mm_load_pd(e0)), _mm_load_pd(e2), 1);
    const __m256d odd = _mm256_insertf128_pd(
        _mm256_castpd128_pd256(_mm_load_pd(e1)), _mm_load_pd(e3), 1);
    hi.v = _mm256_unpacklo_pd(even, odd);
    lo.v = _mm256_unpackhi_pd(even, odd);
  }
  static Avx2Pack Scale(Avx2Pack t, uint64_t bias) noexcept {
    const __m256i bits =
        _mm256_srli_epi64(_mm256_castpd_si256(t.v), kExpTableBits);
    return {_mm256_castsi256_pd(_mm256_slli_epi64(
        _mm256_add_epi64(bits, _mm256_set1_epi64x(static_cast<int64_t>(bias))),
        52))};
  }

  static Avx2Pack Load(const double* p) noexcept {
    return {_mm256_loadu_pd(p)};
  }
  static Avx2Pack Splat(double s) noexcept { return {_mm256_set1_pd(s)}; }
  void Store(double* p) const noexcept { _mm256_storeu_pd(p, v); }
  // vminpd and vmaxpd return their second operand unless the first is
  // strictly smaller (larger), as Min and Max must.
  static Avx2Pack Min(Avx2Pack a, Avx2Pack b) noexcept {
    return {_mm256_min_pd(a.v, b.v)};
  }
  static Avx2Pack Max(Avx2Pack a, Avx2Pack b) noexcept {
    return {_mm256_max_pd(a.v, b.v)};
  }
  static Avx2Pack ZeroWidthSpike(Avx2Pack e, Avx2Pack d2,
                                 Avx2Pack s2) noexcept {
    const __m256d zero = _mm256_setzero_pd();
    const __m256d zeroWidth = _mm256_cmp_pd(s2.v, zero, _CMP_EQ_OQ);
    const __m256d centre =
        _mm256_and_pd(zeroWidth, _mm256_cmp_pd(d2.v, zero, _CMP_EQ_OQ));
    const __m256d away =
        _mm256_and_pd(zeroWidth, _mm256_cmp_pd(d2.v, zero, _CMP_GT_OQ));
    const __m256d minusInf =
        _mm256_set1_pd(-std::numeric_limits<double>::infinity());
    const __m256d spiked = _mm256_blendv_pd(e.v, zero, centre);
    return {_mm256_blendv_pd(spiked, minusInf, away)};
  }
  static bool AnyAtLeast(Avx2Pack a, Avx2Pack b) noexcept {
    return _mm256_movemask_pd(_mm256_cmp_pd(a.v, b.v, _CMP_GE_OQ)) != 0;
  }
  static bool AllLess(Avx2Pack a, Avx2Pack b) noexcept {
    return _mm256_movemask_pd(_mm256_cmp_pd(a.v, b.v, _CMP_LT_OQ)) == 0xF;
  }
  static bool AllAtMost(Avx2Pack a, Avx2Pack b) noexcept {
    return _mm256_movemask_pd(_mm256_cmp_pd(a.v, b.v, _CMP_LE_OQ)) == 0xF;
  }
};

// Free operators: GCC leaves friends defined in the class out of the pragma's
// target.
Avx2Pack operator+(Avx2Pack a, Avx2Pack b) noexcept {
  return {_mm256_add_pd(a.v, b.v)};
}
Avx2Pack operator-(Avx2Pack a, Avx2Pack b) noexcept {
  return {_mm256_sub_pd(a.v, b.v)};
}
Avx2Pack operator*(Avx2Pack a, Avx2Pack b) noexcept {
  return {_mm256_mul_pd(a.v, b.v)};
}
Avx2Pack operator/(Avx2Pack a, Avx2Pack b) noexcept {
  return {_mm256_div_pd(a.v, b.v)};
}

}  // namespace

extern const DistanceKernels kAvx2Kernels = lanes::KernelsOf<Avx2Pack>();

#if defined(KOVA_AVX512_KERNELS)
extern const decltype(DistanceKernels::outputAt) kAvx2OutputWithAvx512Exp =
    &lanes::ScanOutput<Avx2Pack, &ExpOfEachAvx512>;
#endif

}  // namespace kova

#include "kernels/target_end.h"

#endif  // KOVA_AVX2_KERNELS
