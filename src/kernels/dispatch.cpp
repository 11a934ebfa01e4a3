// The one place that answers which instruction set runs here: the best one
// the build and the processor have, chosen on first use.
#include <cstdint>
#include <initializer_list>

#include "kernels/instruction_sets.h"
#include "kernels/kernels.h"

namespace kova {

namespace {

bool ProcessorHasAvx2() noexcept {
#if defined(KOVA_AVX2_KERNELS)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool ProcessorHasAvx512() noexcept {
#if defined(KOVA_AVX512_KERNELS)
  __builtin_cpu_init();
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

const DistanceKernels& Best() noexcept {
  for (InstructionSet set : {InstructionSet::kAvx512, InstructionSet::kAvx2,
                             InstructionSet::kSse2}) {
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
    case InstructionSet::kAvx512:
#if defined(KOVA_AVX512_KERNELS)
      if (ProcessorHasAvx512()) {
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

}  // namespace kova
