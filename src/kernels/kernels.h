// The loops over every neuron of a network: squared distances to a point with
// the exponents they give, each neuron's nearest other centre, and exp of a
// block of exponents. They read
// the grouped centre table of centre_layout.h and run across the kLanes
// neurons of a group at once; each neuron's own arithmetic is exactly the
// scalar formula, in the same order, so every instruction set gives the same
// bits. Which set runs is chosen on first use (dispatch.cpp).
#pragma once

#include <cstddef>
#include <cstdint>

#include "math/log_sum.h"

namespace kova {

// The smallest squared distance and the largest exponent of one scan,
// padding lanes included (see ExponentsTo).
struct ExponentScan {
  double nearestD2;
  double maxExponent;
};

// For every lane of `groups` groups starting at `centres`, with d2 the squared
// distance from x: exponent[lane] = Exponent(d2, sigma2[lane]) (activation.h).
// sigma2 and exponent hold one entry per lane. Returns the extremes over all
// lanes; a padding lane (centre +infinity, width 1.0) adds +infinity and
// -infinity for a finite x, which change neither.
ExponentScan ExponentsTo(const double* x, const double* centres,
                         const double* sigma2, std::size_t groups,
                         int32_t inputSize, double* exponent) noexcept;

// ExponentsTo for the winner search: the lanes that certainly have an
// exponent below maxExponent - margin of the whole scan and a squared
// distance at least its nearestD2 may get exponent -infinity instead of
// theirs. The extremes are exact.
ExponentScan WinnerExponentsTo(const double* x, const double* centres,
                               const double* sigma2, std::size_t groups,
                               int32_t inputSize, double margin,
                               double* exponent) noexcept;

// The network output at x: the sum over the n neurons, added in index order,
// of Exp(exponent) * w[i], the exponent as ExponentsTo gives it.
double OutputAt(const double* x, const double* centres, const double* sigma2,
                const double* w, int32_t n, int32_t inputSize) noexcept;

// nearest[i] = the smallest squared distance from centre i to any other of the
// n centres (+infinity when n is 1), for i below n. nearest holds one entry
// per lane of the n neurons' groups.
void NearestSquaredDistances(const double* centres, int32_t n,
                             int32_t inputSize, double* nearest) noexcept;

// The first index from `from` on (below n) whose value is at least limit, or
// n: the candidates of the winner search.
int32_t FirstAtLeast(const double* values, int32_t from, int32_t n,
                     double limit) noexcept;

// y[i] = Exp(x[i]) (exp_log.h) for i below n, several at a time.
void ExpOfEach(const double* x, double* y, int32_t n) noexcept;

// The sum over the n neurons of w[i] e^(exponent[i] - shift) in
// double-double, with its error bound (shifted_sum-inl.h), for shift
// >= every exponent[i] that is not NaN (-infinity where none is above it:
// the sum is then 0 with bound 0, or NaN).
ShiftedSum ShiftedSumOf(const double* exponent, const double* w, int32_t n,
                        double shift) noexcept;

// The lanes of a shifted sum: lane l sums the terms of the neurons whose
// index is l modulo kShiftedSumLanes, in index order, and the lanes are added
// from 0 up (shifted_sum-inl.h). Each array holds one running sum per lane.
constexpr int32_t kShiftedSumLanes = 8;
// An aggregate, made empty by ShiftedLanes{}: it has no constructor of its
// own for a file compiled for another instruction set to leave a copy of.
struct ShiftedLanes {
  double hi[kShiftedSumLanes], lo[kShiftedSumLanes];
  double rounded[kShiftedSumLanes], lowRounding[kShiftedSumLanes];
  double dropped[kShiftedSumLanes], nans[kShiftedSumLanes];
};

// Adds to lanes the terms w[i] e^(exponent[i] - shift) of the neurons i in
// neurons[0..count), which increase and come after every neuron added to
// lanes before, each exactly as ShiftedSumOf adds it in its lane: the lanes
// then hold what ShiftedSumOf's would over all the neurons added, with the
// rest of the neurons given weight 0.0.
void AddShiftedTerms(ShiftedLanes& lanes, const int32_t* neurons, int32_t count,
                     const double* exponent, const double* w,
                     double shift) noexcept;

// The shifted sum of the lanes, as ShiftedSumOf ends, its bound counting
// `moreDropped` (a whole number) terms left out besides, each as a term the
// sum drops (below 2^-959).
ShiftedSum SumOfShiftedLanes(const ShiftedLanes& lanes,
                             double moreDropped) noexcept;

// The least difference e - shift, as the shifted sum rounds it, at which a
// term of weight 1.0 adds to the sum: a term of a weight from 0 to 1 whose
// difference is below it is dropped (at most counted in the bound), and one
// of weight 1.0 at it is not.
double SmallestShiftedDifference() noexcept;

// The instruction sets the loops are built for; every one gives the same
// bits. kAvx2 needs FMA as well; kAvx512 has the AVX2 distance loops, and an
// exp and a shifted sum of eight lanes.
enum class InstructionSet { kPortable, kSse2, kAvx2, kAvx512 };

struct NamedInstructionSet {
  InstructionSet set;
  const char* name;
};

// Every instruction set with its name, from the plainest to the widest. The
// tests' build reads the names from these lines.
inline constexpr NamedInstructionSet kInstructionSets[] = {
    {InstructionSet::kPortable, "portable"},
    {InstructionSet::kSse2, "sse2"},
    {InstructionSet::kAvx2, "avx2"},
    {InstructionSet::kAvx512, "avx512"},
};

const char* NameOf(InstructionSet set) noexcept;
// The set named `name`; false, leaving set as it was, when none is.
bool InstructionSetNamed(const char* name, InstructionSet& set) noexcept;

struct DistanceKernels {
  ExponentScan (*exponentsTo)(const double*, const double*, const double*,
                              std::size_t, int32_t, double*) noexcept;
  ExponentScan (*winnerExponentsTo)(const double*, const double*, const double*,
                                    std::size_t, int32_t, double,
                                    double*) noexcept;
  double (*outputAt)(const double*, const double*, const double*, const double*,
                     int32_t, int32_t) noexcept;
  void (*nearestSquaredDistances)(const double*, int32_t, int32_t,
                                  double*) noexcept;
  int32_t (*firstAtLeast)(const double*, int32_t, int32_t, double) noexcept;
  void (*expOfEach)(const double*, double*, int32_t) noexcept;
  ShiftedSum (*shiftedSum)(const double*, const double*, int32_t,
                           double) noexcept;
  void (*addShiftedTerms)(ShiftedLanes&, const int32_t*, int32_t, const double*,
                          const double*, double) noexcept;
};

// The loops for one instruction set, or null when this build or this
// processor lacks it.
const DistanceKernels* KernelsFor(InstructionSet set) noexcept;

// The instruction set the loops above run, chosen on first use: the one the
// environment variable KOVA_ISA names, where this build and processor have
// it, so that tests can run each set in turn; else the best they have. A
// test harness asks KernelsFor first and refuses a set that is missing.
InstructionSet ActiveInstructionSet() noexcept;

}  // namespace kova
