// exp and the log output's shifted sum, eight lanes at once with AVX-512
// (the distance loops stay AVX2).
// Only this file is compiled for AVX-512, and its code runs only after the
// processor was found to have it (dispatch.cpp).
#include "kernels/instruction_sets.h"

#if defined(KOVA_AVX512_KERNELS)

#include <immintrin.h>

// Every header the templates use comes before target_begin.h.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "math/exp_log.h"
#include "math/exp_table.h"
#include "math/log_sum.h"

#define KOVA_TARGET "avx512f"
#include "kernels/target_begin.h"
#if !defined(__clang__)
// GCC 12's AVX-512 intrinsics start from _mm512_undefined_*(), which its own
// warning takes for a use of an uninitialised value (GCC bug 105593).
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// From here on, compiled for AVX-512.
#include "kernels/shifted_sum-inl.h"
#include "math/exp_lanes-inl.h"

namespace kova {
namespace {

struct Avx512Pack {
  static constexpr int kWidth = 8;
  using Mask = __mmask8;
  __m512d v;

  static Avx512Pack Load(const double* p) noexcept {
    return {_mm512_loadu_pd(p)};
  }
  static Avx512Pack Splat(double s) noexcept { return {_mm512_set1_pd(s)}; }
  void Store(double* p) const noexcept { _mm512_storeu_pd(p, v); }
  // vminpd and vmaxpd return their second operand unless the first is
  // strictly smaller (larger), as Min and Max must.
  static Avx512Pack Min(Avx512Pack a, Avx512Pack b) noexcept {
    return {_mm512_min_pd(a.v, b.v)};
  }
  static Avx512Pack Max(Avx512Pack a, Avx512Pack b) noexcept {
    return {_mm512_max_pd(a.v, b.v)};
  }
  static Mask Less(Avx512Pack a, Avx512Pack b) noexcept {
    return _mm512_cmp_pd_mask(a.v, b.v, _CMP_LT_OQ);
  }
  static Mask AtLeast(Avx512Pack a, Avx512Pack b) noexcept {
    return _mm512_cmp_pd_mask(a.v, b.v, _CMP_GE_OQ);
  }
  static Mask Equal(Avx512Pack a, Avx512Pack b) noexcept {
    return _mm512_cmp_pd_mask(a.v, b.v, _CMP_EQ_OQ);
  }
  static Mask And(Mask a, Mask b) noexcept { return static_cast<Mask>(a & b); }
  static Mask Or(Mask a, Mask b) noexcept { return static_cast<Mask>(a | b); }
  static unsigned Bits(Mask m) noexcept { return m; }
  static Avx512Pack Select(Mask m, Avx512Pack a, Avx512Pack b) noexcept {
    return {_mm512_mask_blend_pd(m, b.v, a.v)};
  }
  static Avx512Pack MulAdd(Avx512Pack a, Avx512Pack b, Avx512Pack c) noexcept {
    return {_mm512_fmadd_pd(a.v, b.v, c.v)};
  }
  // a b - p with one rounding of the exact value, which is a double.
  static Avx512Pack ProductError(Avx512Pack a, Avx512Pack b,
                                 Avx512Pack p) noexcept {
    return {_mm512_fmsub_pd(a.v, b.v, p.v)};
  }
  static void Lookup(Avx512Pack t, Avx512Pack& hi, Avx512Pack& lo) noexcept {
    const __m512i j = _mm512_and_si512(_mm512_castpd_si512(t.v),
                                       _mm512_set1_epi64(kExpTableSize - 1));
    // Entry j's halves are the doubles 2 j and 2 j + 1 of the table.
    const __m512i pair = _mm512_slli_epi64(j, 1);
    hi.v = _mm512_i64gather_pd(pair, &kExp2Table[0].hi, 8);
    lo.v = _mm512_i64gather_pd(pair, &kExp2Table[0].lo, 8);
  }
  static Avx512Pack Scale(Avx512Pack t, uint64_t bias) noexcept {
    const __m512i bits =
        _mm512_srli_epi64(_mm512_castpd_si512(t.v), kExpTableBits);
    return {_mm512_castsi512_pd(_mm512_slli_epi64(
        _mm512_add_epi64(bits, _mm512_set1_epi64(static_cast<int64_t>(bias))),
        52))};
  }
};

// Free operators: GCC leaves friends defined in the class out of the pragma's
// target.
Avx512Pack operator+(Avx512Pack a, Avx512Pack b) noexcept {
  return {_mm512_add_pd(a.v, b.v)};
}
Avx512Pack operator-(Avx512Pack a, Avx512Pack b) noexcept {
  return {_mm512_sub_pd(a.v, b.v)};
}
Avx512Pack operator*(Avx512Pack a, Avx512Pack b) noexcept {
  return {_mm512_mul_pd(a.v, b.v)};
}

}  // namespace

void ExpOfEachAvx512(const double* x, double* y, int32_t n) noexcept {
  exp_lanes::ExpBlock<Avx512Pack>(x, y, n);
}

ShiftedSum ShiftedSumAvx512(const double* exponent, const double* w, int32_t n,
                            double shift) noexcept {
  return shifted_lanes::ScanShiftedSum<Avx512Pack>(exponent, w, n, shift);
}

void AddShiftedTermsAvx512(ShiftedLanes& lanes, const int32_t* neurons,
                           int32_t count, const double* exponent,
                           const double* w, double shift) noexcept {
  shifted_lanes::AddShiftedTerms<Avx512Pack>(lanes, neurons, count, exponent, w,
                                             shift);
}

}  // namespace kova

#include "kernels/target_end.h"

#endif  // KOVA_AVX512_KERNELS
