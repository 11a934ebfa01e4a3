// The one place that answers which instruction set runs here: the best one
// the build and the processor have, or the one a test forces, chosen on first
// use.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "kernels/instruction_sets.h"
#include "kernels/kernels.h"

namespace kova {

namespace {

bool ProcessorHasAvx2() noexcept {
#if defined(KOVA_AVX2_KERNELS)
  // Fills in the processor data that __builtin_cpu_supports reads, which matters if this runs
  // before the runtime's own constructors have.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool ProcessorHasAvx512() noexcept {
#if defined(KOVA_AVX512_KERNELS)
  __builtin_cpu_init();
  // The AVX-512 table keeps AVX2 distance loops, so avx512f alone is not enough: AVX2 and FMA must
  // be there too.
  return ProcessorHasAvx2() && __builtin_cpu_supports("avx512f");
#else
  return false;
#endif
}

#if defined(KOVA_AVX512_KERNELS)
// Copies the AVX2 table and replaces the four entries that evaluate exp or shifted sums; the
// others stay AVX2.
DistanceKernels Avx512Kernels() noexcept {
  DistanceKernels k = kAvx2Kernels;
  k.outputAt = kAvx2OutputWithAvx512Exp;
  k.expOfEach = &ExpOfEachAvx512;
  k.shiftedSum = &ShiftedSumAvx512;
  k.addShiftedTerms = &AddShiftedTermsAvx512;
  return k;
}
#endif

// The forced set where this build and processor have it, else the widest
// they have: the portable loops at the least.
InstructionSet Choose() noexcept {
  InstructionSet forced = InstructionSet::kPortable;
  const char* name = std::getenv("KOVA_ISA");
  // The order matters: InstructionSetNamed writes forced before KernelsFor reads it. An unknown
  // name, or a set missing here, falls through to the automatic choice.
  if (name != nullptr && InstructionSetNamed(name, forced) &&
      KernelsFor(forced) != nullptr) {
    return forced;
  }
  // The list runs from plainest to widest, so walking it backwards meets the widest first. With
  // AVX2 and FMA but no avx512f, kAvx512 gives null and kAvx2 is returned.
  for (auto it = std::rbegin(kInstructionSets);
       it != std::rend(kInstructionSets); ++it) {
    if (KernelsFor(it->set) != nullptr) return it->set;
  }
  return InstructionSet::kPortable;
}

const DistanceKernels& Active() noexcept {
  // The dereference relies on Choose returning only sets for which KernelsFor is not null; the
  // portable table is there in every build.
  static const DistanceKernels& chosen = *KernelsFor(ActiveInstructionSet());
  return chosen;
}

}  // namespace

const char* NameOf(InstructionSet set) noexcept {
  for (const NamedInstructionSet& named : kInstructionSets) {
    if (named.set == set) return named.name;
  }
  return "unknown";
}

bool InstructionSetNamed(const char* name, InstructionSet& set) noexcept {
  for (const NamedInstructionSet& named : kInstructionSets) {
    // The match is exact and case-sensitive: "avx2" is found, "AVX2" is not.
    if (std::strcmp(named.name, name) == 0) {
      set = named.set;
      return true;
    }
  }
  return false;
}

InstructionSet ActiveInstructionSet() noexcept {
  // Initialised once, even with several threads calling, so a later change to KOVA_ISA has no
  // effect.
  static const InstructionSet active = Choose();
  return active;
}

const DistanceKernels* KernelsFor(InstructionSet set) noexcept {
  switch (set) {
    case InstructionSet::kAvx512:
#if defined(KOVA_AVX512_KERNELS)
      if (ProcessorHasAvx512()) {
        // Built on the first request that passes the processor check, then kept for the life of
        // the program, so the returned pointer stays valid.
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
      return &kSse2Kernels;
#else
      return nullptr;
#endif
    case InstructionSet::kPortable:
      return &kPortableKernels;
  }
  // Reached only for a value outside the enumerators.
  return nullptr;
}

// This and the functions below forward to the table that Active fixed on first use.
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

// The lanes carry running sums from call to call; as the table never changes, the same loop
// continues them each time.
void AddShiftedTerms(ShiftedLanes& lanes, const int32_t* neurons, int32_t count,
                     const double* exponent, const double* w,
                     double shift) noexcept {
  Active().addShiftedTerms(lanes, neurons, count, exponent, w, shift);
}

}  // namespace kova
