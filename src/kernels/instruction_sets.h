// The loops of each instruction set this build has, each defined in the file
// of its name. dispatch.cpp alone chooses among them.
#pragma once

#include <cstdint>

#include "kernels/kernels.h"

// The AVX2 and AVX-512 builds exist where the compiler can target them
// function by function.
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define KOVA_AVX2_KERNELS 1
#define KOVA_AVX512_KERNELS 1
#endif

namespace kova {

extern const DistanceKernels kPortableKernels;  // portable.cpp

#if defined(__SSE2__)
extern const DistanceKernels kSse2Kernels;  // sse2.cpp
#endif

#if defined(KOVA_AVX2_KERNELS)
extern const DistanceKernels kAvx2Kernels;  // avx2.cpp
#endif

#if defined(KOVA_AVX512_KERNELS)
// AVX-512 has the AVX2 distance loops, an exp and a shifted sum of eight
// lanes.
void ExpOfEachAvx512(const double* x, double* y,
                     int32_t n) noexcept;  // avx512.cpp
ShiftedSum ShiftedSumAvx512(const double* exponent, const double* w, int32_t n,
                            double shift) noexcept;  // avx512.cpp
void AddShiftedTermsAvx512(ShiftedLanes& lanes, const int32_t* neurons,
                           int32_t count, const double* exponent,
                           const double* w,
                           double shift) noexcept;  // avx512.cpp
// The AVX2 output loop with ExpOfEachAvx512.
extern const decltype(DistanceKernels::outputAt)
    kAvx2OutputWithAvx512Exp;  // avx2.cpp
#endif

}  // namespace kova
