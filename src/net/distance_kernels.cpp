// The portable and SSE2 builds of the distance loops, and the choice of the
// best build for this processor.
#include "net/distance_kernels.h"

#include <cstdint>
#include <initializer_list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "net/activation.h"
#include "net/distance_kernel_templates.h"
#include "net/double_bits.h"
#include "net/exp_table.h"

namespace kova {

#if defined(KOVA_AVX2_KERNELS)
// Runs the distance, exponent and sum loops through a table of function pointers picked for the
// processor at hand. PortablePack and Sse2Pack offer the same lane-wise operations, and
// lanes::KernelsOf turns either pack into a DistanceKernels table; the AVX2 and AVX-512 tables
// join in where the build enables them. KernelsFor hands out the table of one instruction set, or
// null where the build or the processor lacks it. Best takes the first table found from the widest
// set down, Active keeps that choice for the rest of the process, and the functions after
// KernelsFor forward their arguments through it.
extern const DistanceKernels kAvx2Kernels;  // distance_kernels_avx2.cpp
#endif
#if defined(KOVA_AVX512_KERNELS)
// distance_kernels_avx512.cpp
void ExpOfEachAvx512(const double* x, double* y, int32_t n) noexcept;
// distance_kernels_avx2.cpp
extern const decltype(DistanceKernels::outputAt) kAvx2OutputWithAvx512Exp;
#endif

namespace {

// Plain C++, for processors without SSE2 and as the yardstick in tests.
struct PortablePack {
  static constexpr int kGroupsAtOnce = 2;
  static constexpr int kWidth = kLanes;
  struct Mask {
    bool v[kLanes];
  };
  double v[kLanes];

  // op applied lane by lane: a Mask for comparisons, a pack for arithmetic.
  template <typename Result, typename Op>
  static Result Lanewise(const PortablePack& a, const PortablePack& b,
                         Op op) noexcept {
    Result r;
    for (int32_t l = 0; l < kLanes; ++l) r.v[l] = op(a.v[l], b.v[l]);
    return r;
  }
  static Mask Less(PortablePack a, PortablePack b) noexcept {
    return Lanewise<Mask>(a, b, [](double x, double y) { return x < y; });
  }
  // Not the negation of Less: where a lane holds NaN both are false, so neither may be replaced by
  // the inverse of the other.
  static Mask AtLeast(PortablePack a, PortablePack b) noexcept {
    return Lanewise<Mask>(a, b, [](double x, double y) { return x >= y; });
  }
  // Must stay false for NaN. Quick plants a NaN in its upper bound to leave a lane undecided, and
  // Careful finds NaN arguments with Equal(x, x), so a compiler mode that assumes there are no
  // NaNs would break both.
  static Mask Equal(PortablePack a, PortablePack b) noexcept {
    return Lanewise<Mask>(a, b, [](double x, double y) { return x == y; });
  }
  static Mask And(Mask a, Mask b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) a.v[l] = a.v[l] && b.v[l];
    return a;
  }
  static Mask Or(Mask a, Mask b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) a.v[l] = a.v[l] || b.v[l];
    return a;
  }
  // Bit l stands for lane l: lanes true, false, true, true give 1 + 4 + 8 = 13. ExpBlock turns the
  // clear bits back into array positions, so the order matters as well as the count.
  static unsigned Bits(Mask m) noexcept {
    unsigned bits = 0;
    for (int32_t l = 0; l < kLanes; ++l) bits |= unsigned{m.v[l]} << l;
    return bits;
  }
  static PortablePack Select(Mask m, PortablePack a, PortablePack b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) b.v[l] = m.v[l] ? a.v[l] : b.v[l];
    return b;
  }
  // Two roundings, unlike a fused pack, so intermediate bits may differ between builds. The
  // results of exp still agree, since its rounding tests accept a lane only where the whole error
  // bound rounds to one double.
  static PortablePack MulAdd(PortablePack a, PortablePack b,
                             PortablePack c) noexcept {
    return a * b + c;
  }
  static PortablePack ProductError(PortablePack a, PortablePack b,
                                   PortablePack p) noexcept {
    return exp_lanes::DekkerError(a, b, p);
  }
  static void Lookup(PortablePack t, PortablePack& hi,
                     PortablePack& lo) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) {
      // The low bits of t hold m = 512 k + j, and masking them gives a j in range for negative m
      // too: m = -1 gives j = 511 with k = -1, as 512 * -1 + 511 = -1.
      const uint64_t j = exp_lanes::TableIndex(BitsOf(t.v[l]));
      hi.v[l] = kExp2Hi[j];
      lo.v[l] = kExp2Lo[j];
    }
  }
  static PortablePack Scale(PortablePack t, uint64_t bias) noexcept {
    // The shift inside ScaleBits drops j and leaves k, and the bias turns it into an exponent
    // field. For m = -1 and kScaleBias, k = -1 gives the field 1022, which is the double 0.5.
    for (double& v : t.v) v = FromBits(exp_lanes::ScaleBits(BitsOf(v), bias));
    return t;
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
  // Each operator must round every lane once, in the order written. TwoSum and FastTwoSum recover
  // rounding errors from expressions such as b - (s - a), which reassociation would simplify to
  // zero.
  friend PortablePack operator+(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(a, b,
                                  [](double x, double y) { return x + y; });
  }
  friend PortablePack operator-(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(a, b,
                                  [](double x, double y) { return x - y; });
  }
  friend PortablePack operator*(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(a, b,
                                  [](double x, double y) { return x * y; });
  }
  friend PortablePack operator/(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(a, b,
                                  [](double x, double y) { return x / y; });
  }
  static PortablePack Min(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(
        a, b, [](double x, double y) { return x < y ? x : y; });
  }
  // Where the lanes are equal or one is NaN, the comparison fails and b is returned. Careful
  // relies on this to replace a NaN argument: Max(NaN, -745.2) is -745.2, an argument Reduce can
  // handle.
  static PortablePack Max(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(
        a, b, [](double x, double y) { return x > y ? x : y; });
  }
  static PortablePack ZeroWidthSpike(PortablePack e, PortablePack d2,
                                     PortablePack s2) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) {
      // Only lanes of zero width are recomputed by the scalar Exponent; the others keep the e
      // passed in. The comparison holds for -0.0 as well.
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
      // Written as a negated comparison so that a NaN in either operand makes the answer false;
      // testing a >= b instead would let NaN pass as less.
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
  static constexpr int kWidth = kLanes;
  // Each lane is all ones or all zeros, as the SSE2 comparisons produce it. Blend and the movemask
  // calls depend on that.
  struct Mask {
    __m128d lo, hi;
  };
  __m128d lo, hi;

  static Mask Less(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_cmplt_pd(a.lo, b.lo), _mm_cmplt_pd(a.hi, b.hi)};
  }
  static Mask AtLeast(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_cmpge_pd(a.lo, b.lo), _mm_cmpge_pd(a.hi, b.hi)};
  }
  static Mask Equal(Sse2Pack a, Sse2Pack b) noexcept {
    return {_mm_cmpeq_pd(a.lo, b.lo), _mm_cmpeq_pd(a.hi, b.hi)};
  }
  static Mask And(Mask a, Mask b) noexcept {
    return {_mm_and_pd(a.lo, b.lo), _mm_and_pd(a.hi, b.hi)};
  }
  static Mask Or(Mask a, Mask b) noexcept {
    return {_mm_or_pd(a.lo, b.lo), _mm_or_pd(a.hi, b.hi)};
  }
  // The high register's two bits move up by 2 to become lanes 2 and 3: a low part of 1 and a high
  // part of 3 give 1 | 12 = 13, the numbering PortablePack::Bits uses.
  static unsigned Bits(Mask m) noexcept {
    return static_cast<unsigned>(_mm_movemask_pd(m.lo) | _mm_movemask_pd(m.hi)
                                                             << 2);
  }
  // Takes the bits of a where m is set and those of b elsewhere. SSE2 has no blend instruction, so
  // a mask lane that is only partly set would mix the two encodings.
  static __m128d Blend(__m128d m, __m128d a, __m128d b) noexcept {
    return _mm_or_pd(_mm_and_pd(m, a), _mm_andnot_pd(m, b));
  }
  static Sse2Pack Select(Mask m, Sse2Pack a, Sse2Pack b) noexcept {
    return {Blend(m.lo, a.lo, b.lo), Blend(m.hi, a.hi, b.hi)};
  }
  static Sse2Pack MulAdd(Sse2Pack a, Sse2Pack b, Sse2Pack c) noexcept {
    return a * b + c;
  }
  static Sse2Pack ProductError(Sse2Pack a, Sse2Pack b, Sse2Pack p) noexcept {
    return exp_lanes::DekkerError(a, b, p);
  }
  // SSE2 cannot gather: each lane's index is read out to address the table.
  static void Lookup(__m128d t, __m128d& hi, __m128d& lo) noexcept {
    const __m128i bits = _mm_castpd_si128(t);
    const int mask = kExpTableSize - 1;
    // The low 32 bits of a lane are enough, since the index sits in the lowest kExpTableBits bits.
    // The byte shift by 8 in the next step brings the upper lane down to where it can be read.
    const int j0 = _mm_cvtsi128_si32(bits) & mask;
    const int j1 = _mm_cvtsi128_si32(_mm_srli_si128(bits, 8)) & mask;
    // _mm_set_pd takes the upper lane first, hence j1 before j0.
    hi = _mm_set_pd(kExp2Hi[j1], kExp2Hi[j0]);
    lo = _mm_set_pd(kExp2Lo[j1], kExp2Lo[j0]);
  }
  static void Lookup(Sse2Pack t, Sse2Pack& hi, Sse2Pack& lo) noexcept {
    Lookup(t.lo, hi.lo, lo.lo);
    Lookup(t.hi, hi.hi, lo.hi);
  }
  static __m128d Scale(__m128d t, uint64_t bias) noexcept {
    // A logical shift, as in ScaleBits. The bias is an unsigned value that may have wrapped below
    // zero; the cast keeps its bits and the 64-bit addition wraps the same way, so both packs
    // build the same exponent.
    const __m128i bits = _mm_srli_epi64(_mm_castpd_si128(t), kExpTableBits);
    return _mm_castsi128_pd(_mm_slli_epi64(
        _mm_add_epi64(bits, _mm_set1_epi64x(static_cast<int64_t>(bias))), 52));
  }
  static Sse2Pack Scale(Sse2Pack t, uint64_t bias) noexcept {
    return {Scale(t.lo, bias), Scale(t.hi, bias)};
  }

  static Sse2Pack Load(const double* p) noexcept {
    // Unaligned loads, so p needs no 16-byte alignment, but four doubles must be readable from it.
    // Store likewise writes four.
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
  // Settles the lanes with s2 = 0 without a branch: d2 = 0 gives 0.0 and d2 = 4 gives minus
  // infinity. Lanes with another width keep e, as does a NaN d2, for which both masks are clear.
  static __m128d Spike(__m128d e, __m128d d2, __m128d s2) noexcept {
    const __m128d zero = _mm_setzero_pd();
    const __m128d zeroWidth = _mm_cmpeq_pd(s2, zero);
    const __m128d centre = _mm_and_pd(zeroWidth, _mm_cmpeq_pd(d2, zero));
    const __m128d away = _mm_and_pd(zeroWidth, _mm_cmpgt_pd(d2, zero));
    const __m128d minusInf =
        _mm_set1_pd(-std::numeric_limits<double>::infinity());
    // Clearing all bits of the centre lanes leaves +0.0, whatever e held there, NaN included.
    e = _mm_andnot_pd(centre, e);
    return _mm_or_pd(_mm_andnot_pd(away, e), _mm_and_pd(away, minusInf));
  }
  static bool AnyAtLeast(Sse2Pack a, Sse2Pack b) noexcept {
    return _mm_movemask_pd(_mm_or_pd(_mm_cmpge_pd(a.lo, b.lo),
                                     _mm_cmpge_pd(a.hi, b.hi))) != 0;
  }
  static bool AllLess(Sse2Pack a, Sse2Pack b) noexcept {
    // The AND folds lanes 0 and 2 into bit 0 and lanes 1 and 3 into bit 1, so 3 means that all
    // four comparisons held. A NaN lane clears its bit.
    return _mm_movemask_pd(_mm_and_pd(_mm_cmplt_pd(a.lo, b.lo),
                                      _mm_cmplt_pd(a.hi, b.hi))) == 3;
  }
  static bool AllAtMost(Sse2Pack a, Sse2Pack b) noexcept {
    return _mm_movemask_pd(_mm_and_pd(_mm_cmple_pd(a.lo, b.lo),
                                      _mm_cmple_pd(a.hi, b.hi))) == 3;
  }
};

// Being constexpr, this table and the portable one are ready before any dynamic initialization, so
// a static initializer elsewhere may already use them.
constexpr DistanceKernels kSse2Kernels = lanes::KernelsOf<Sse2Pack>();
#endif

constexpr DistanceKernels kPortableKernels = lanes::KernelsOf<PortablePack>();

// Asks for FMA separately because it has a feature flag of its own: AVX2 alone is not enough to
// select these kernels.
bool ProcessorHasAvx2() noexcept {
#if defined(KOVA_AVX2_KERNELS)
  // Needed where the check may run before the runtime's own constructors have filled in the
  // processor data; repeating it does no harm.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool ProcessorHasAvx512() noexcept {
#if defined(KOVA_AVX512_KERNELS)
  __builtin_cpu_init();
  // AVX2 and FMA are required as well, because Avx512Kernels replaces two entries and leaves the
  // rest of the table to the AVX2 kernels. A build with KOVA_AVX512_KERNELS therefore needs
  // KOVA_AVX2_KERNELS too.
  return ProcessorHasAvx2() && __builtin_cpu_supports("avx512f");
#else
  return false;
#endif
}

#if defined(KOVA_AVX512_KERNELS)
DistanceKernels Avx512Kernels() noexcept {
  DistanceKernels k = kAvx2Kernels;
  k.outputAt = kAvx2OutputWithAvx512Exp;
  k.expOfEach = &ExpOfEachAvx512;
  return k;
}
#endif

// The order of the list is the order of preference, and a null from KernelsFor moves on to the
// next set. The reference stays valid because each table has static storage.
const DistanceKernels& Best() noexcept {
  for (InstructionSet set : {InstructionSet::kAvx512, InstructionSet::kAvx2,
                             InstructionSet::kSse2}) {
    if (const DistanceKernels* k = KernelsFor(set)) return *k;
  }
  return kPortableKernels;
}

const DistanceKernels& Active() noexcept {
  // Initialized once, on the first call, and thread-safe by the rules for local statics. Later
  // calls skip the processor checks, so the build cannot change while the program runs.
  static const DistanceKernels& best = Best();
  return best;
}

}  // namespace

// Null means that the set cannot be used, so callers must check before dereferencing; kPortable is
// never null. The tables live as long as the program and are not the caller's to free.
const DistanceKernels* KernelsFor(InstructionSet set) noexcept {
  switch (set) {
    case InstructionSet::kAvx512:
#if defined(KOVA_AVX512_KERNELS)
      if (ProcessorHasAvx512()) {
        // Built only after the processor check has passed, and kept static so that the returned
        // pointer outlives the call.
        static const DistanceKernels avx512 = Avx512Kernels();
        return &avx512;
      }
#endif
      return nullptr;
    case InstructionSet::kAvx2:
#if defined(KOVA_AVX2_KERNELS)
      if (ProcessorHasAvx2()) return &kAvx2Kernels;
#endif
      return nullptr;
    case InstructionSet::kSse2:
#if defined(__SSE2__)
      // No processor check: where __SSE2__ is defined, the compiler may already use SSE2
      // throughout this code.
      return &kSse2Kernels;
#else
      return nullptr;
#endif
    case InstructionSet::kPortable:
      return &kPortableKernels;
  }
  // Reached only by a value outside the enumerators, which counts as an unavailable set.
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

double OutputAt(const double* x, const double* centres, const double* sigma2,
                const double* w, int32_t n, int32_t inputSize) noexcept {
  return Active().outputAt(x, centres, sigma2, w, n, inputSize);
}

void NearestSquaredDistances(const double* centres, int32_t n,
                             int32_t inputSize, double* nearest) noexcept {
  Active().nearestSquaredDistances(centres, n, inputSize, nearest);
}

int32_t FirstAtLeast(const double* values, int32_t from, int32_t n,
                     double limit) noexcept {
  return Active().firstAtLeast(values, from, n, limit);
}

void ExpOfEach(const double* x, double* y, int32_t n) noexcept {
  Active().expOfEach(x, y, n);
}

ShiftedSum ShiftedSumOf(const double* exponent, const double* w, int32_t n,
                        double shift) noexcept {
  return Active().shiftedSum(exponent, w, n, shift);
}

}  // namespace kova
