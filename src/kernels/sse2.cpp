// The distance loops and exp in SSE2, which every x86-64 processor has and
// the 32-bit build requires.
#include "kernels/instruction_sets.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstdint>
#include <limits>

#include "kernels/loops-inl.h"
#include "math/exp_table.h"

namespace kova {

namespace {

// Two registers of two lanes each.
struct Sse2Pack {
  static constexpr int kGroupsAtOnce = 2;  // four chains in all
  static constexpr int kWidth = kLanes;
  // Each lane is all ones or all zeros, as the SSE2 comparisons leave it; Blend and Bits rely on
  // that.
  struct Mask {
    __m128d lo, hi;
  };
  // lo holds lanes 0 and 1, hi lanes 2 and 3, in memory order.
  __m128d lo, hi;

  static Mask Less(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_cmplt_pd(a.lo, b.lo), _mm_cmplt_pd(a.hi, b.hi)};
  }
  static Mask AtLeast(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_cmpge_pd(a.lo, b.lo), _mm_cmpge_pd(a.hi, b.hi)};
  }
  // False where either lane is NaN: InDoubleDouble finds NaN arguments by Equal(x, x), and
  // InDouble keeps a lane undecided by making its upper bound NaN.
  static Mask Equal(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_cmpeq_pd(a.lo, b.lo), _mm_cmpeq_pd(a.hi, b.hi)};
  }
  static Mask And(Mask a, Mask b) noexcept {
    return {_mm_and_pd(a.lo, b.lo), _mm_and_pd(a.hi, b.hi)};
  }
  static Mask Or(Mask a, Mask b) noexcept {
    return {_mm_or_pd(a.lo, b.lo), _mm_or_pd(a.hi, b.hi)};
  }
  // Lane l becomes bit l: the shift binds before the or, so lane 3 alone gives 2 << 2 = 8 and a
  // full mask gives 15.
  static unsigned Bits(Mask m) noexcept {
    return static_cast<unsigned>(_mm_movemask_pd(m.lo) | _mm_movemask_pd(m.hi)
                                                             << 2);
  }
  // SSE2 has no blend instruction, so the choice is made bit by bit; a NaN in the operand not
  // chosen leaves no trace.
  static __m128d Blend(__m128d m, __m128d a, __m128d b) noexcept {
    return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
  }
  static Sse2Pack Select(Mask m, Sse2Pack a, Sse2Pack b) noexcept {
    return {Blend(m.lo, a.lo, b.lo), Blend(m.hi, a.hi, b.hi)};
  }
  // Rounds twice, since SSE2 has no fused multiply-add; for the same reason ProductError needs
  // Dekker's splitting.
  static Sse2Pack MulAdd(Sse2Pack a, Sse2Pack b, Sse2Pack c) noexcept {
    return a * b + c;
  }
  static Sse2Pack ProductError(Sse2Pack a, Sse2Pack b, Sse2Pack p) noexcept {
    return exp_lanes::DekkerError(a, b, p);
  }
  // SSE2 cannot gather: each lane's index is read out to address the table.
  static void Lookup(__m128d t, __m128d& hi, __m128d& lo) noexcept {
    // t lies in [2^52, 2^53), where neighbouring doubles differ by 1, so the low bits of its
    // encoding count m directly. For m = -1 they end in nine ones: j = 511, with k = -1.
    const __m128i bits = _mm_castpd_si128(t);
    const int mask = kExpTableSize - 1;
    const int j0 = _mm_cvtsi128_si32(bits) & mask;
    // The shift counts bytes: 8 brings the upper lane down.
    const int j1 = _mm_cvtsi128_si32(_mm_srli_si128(bits, 8)) & mask;
    // The aligned load needs the entry on a 16-byte boundary.
    const __m128d e0 = _mm_load_pd(&kExp2Table[j0].hi);
    const __m128d e1 = _mm_load_pd(&kExp2Table[j1].hi);
    // Turns two (hi, lo) entries into one register of hi halves and one of lo halves.
    hi = _mm_unpacklo_pd(e0, e1);
    lo = _mm_unpackhi_pd(e0, e1);
  }
  static void Lookup(Sse2Pack t, Sse2Pack& hi, Sse2Pack& lo) noexcept {
    Lookup(t.lo, hi.lo, lo.lo);
    Lookup(t.hi, hi.hi, lo.hi);
  }
  // The right shift drops j and the bias cancels what kRoundShift leaves, so the exponent field
  // remains: m = -1 with kScaleBias gives 1022, which encodes 0.5.
  static __m128d Scale(__m128d t, uint64_t bias) noexcept {
    const __m128i bits = _mm_srli_epi64(_mm_castpd_si128(t), kExpTableBits);
    return _mm_castsi128_pd(_mm_slli_epi64(
        _mm_add_epi64(bits, _mm_set1_epi64x(static_cast<int64_t>(bias))), 52));
  }
  static Sse2Pack Scale(Sse2Pack t, uint64_t bias) noexcept {
    return {Scale(t.lo, bias), Scale(t.hi, bias)};
  }

  // Reads four doubles from p, which needs no 16-byte alignment.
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
  // The operand order matters for NaN: Max(x, bound) yields bound, which is how InDoubleDouble
  // moves a NaN lane into range.
  static Sse2Pack Max(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_max_pd(a.lo, b.lo), _mm_max_pd(a.hi, b.hi)};
  }
  static Sse2Pack ZeroWidthSpike(Sse2Pack e, Sse2Pack d2,
                                 Sse2Pack s2) noexcept {
    return {Spike(e.lo, d2.lo, s2.lo), Spike(e.hi, d2.hi, s2.hi)};
  }
  // Where s2 is zero, e is replaced: by +0.0 if d2 is zero too, by minus infinity if d2 is
  // positive. Exp maps these to 1.0 and 0.0. Other lanes, those with a NaN in s2 or d2 included,
  // keep e.
  static __m128d Spike(__m128d e, __m128d d2, __m128d s2) noexcept {
    const __m128d zero = _mm_setzero_pd();
    const __m128d zeroWidth = _mm_cmpeq_pd(s2, zero);
    const __m128d centre = _mm_and_pd(zeroWidth, _mm_cmpeq_pd(d2, zero));
    const __m128d away = _mm_and_pd(zeroWidth, _mm_cmpgt_pd(d2, zero));
    const __m128d minusInf =
        _mm_set1_pd(-std::numeric_limits<double>::infinity());
    // Clearing every bit gives +0.0 even if e was NaN.
    e = _mm_andnot_pd(centre, e);
    return _mm_or_pd(_mm_andnot_pd(away, e), _mm_and_pd(away, minusInf));
  }
  static bool AnyAtLeast(Sse2Pack a, Sse2Pack b) noexcept {
    return _mm_movemask_pd(_mm_or_pd(_mm_cmpge_pd(a.lo, b.lo),
                                     _mm_cmpge_pd(a.hi, b.hi))) != 0;
  }
  // Each bit of the combined mask covers one lane of both registers, so 3 means all four. A NaN
  // lane makes this false, and it never counts in AnyAtLeast, so neither test is the other's
  // negation.
  static bool AllLess(Sse2Pack a, Sse2Pack b) noexcept {
    return _mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(a.lo, b.lo),
                                      _mm_cmplt_pd(a.hi, b.hi))) == 3;
  }
  static bool AllAtMost(Sse2Pack a, Sse2Pack b) noexcept {
    return _mm_movemask_pd(_mm_and_pd(_mm_cmple_pd(a.lo, b.lo),
                                      _mm_cmple_pd(a.hi, b.hi))) == 3;
  }
};

}  // namespace

// A const object at namespace scope is local to its file unless declared extern.
extern const DistanceKernels kSse2Kernels = lanes::KernelsOf<Sse2Pack>();

}  // namespace kova

#endif  // __SSE2__
