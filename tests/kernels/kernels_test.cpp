// The distance loops of every instruction set built here against plain scalar
// loops, bit for bit; and the bounds on exp that let the engine skip
// evaluating it.
#include "kernels/kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <vector>

#include "bits.h"
#include "kernels/activation.h"
#include "kernels/centre_layout.h"
#include "math/exp_log.h"

namespace {

using kova::InstructionSet;
using kova::kLanes;

// Centres and widths laid out as a network holds them, padding included.
struct Table {
  Table(int32_t n, int32_t inputSize, std::mt19937_64& rng)
      : n(n),
        inputSize(inputSize),
        centres(kova::GroupCount(n) * kova::GroupSize(inputSize), kInf),
        sigma2(kova::GroupCount(n) * kLanes, 1.0),
        rows(n, std::vector<double>(inputSize)) {
    std::uniform_real_distribution<double> u(-2.0, 2.0);
    for (int32_t i = 0; i < n; ++i) {
      for (int32_t k = 0; k < inputSize; ++k) {
        // Coarse values repeat, so that some centres coincide.
        rows[i][k] = i % 5 == 4 ? rows[i - 1][k] : std::round(u(rng) * 4) / 4;
        centres[kova::CentreOffset(i, inputSize) + k * kLanes] = rows[i][k];
      }
      sigma2[i] =
          i % 7 == 3 ? 0.0 : std::ldexp(1.0, static_cast<int>(i % 9) - 4);
    }
  }

  int32_t n, inputSize;
  std::vector<double> centres, sigma2;
  std::vector<std::vector<double>> rows;
};

std::vector<InstructionSet> AvailableSets() {
  std::vector<InstructionSet> sets;
  for (const kova::NamedInstructionSet& named : kova::kInstructionSets) {
    if (kova::KernelsFor(named.set) != nullptr) sets.push_back(named.set);
  }
  return sets;
}

const int32_t kSizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 13, 31};
const int32_t kInputSizes[] = {1, 2, 3, 16, 100};

// Run under kova_run_with_isa: the set KOVA_ISA forces is the one running.
TEST(Dispatch, RunsTheForcedSet) {
  const char* forced = std::getenv("KOVA_ISA");
  if (forced == nullptr) GTEST_SKIP() << "KOVA_ISA is not set";
  EXPECT_STREQ(kova::NameOf(kova::ActiveInstructionSet()), forced);
}

TEST(DistanceKernels, ExponentsMatchTheScalarFormula) {
  std::mt19937_64 rng(7);
  const double points[][2] = {{0.25, -1.0}, {0.0, 0.0}, {kNaN, 1.0},
                              {kInf, 0.0},  {1e200, 3}, {-kInf, kInf}};
  for (InstructionSet set : AvailableSets()) {
    const kova::DistanceKernels& kernels = *kova::KernelsFor(set);
    for (int32_t n : kSizes) {
      for (int32_t inputSize : kInputSizes) {
        const Table t(n, inputSize, rng);
        // Points off the centres, non-finite ones, and two centres (one of
        // width 0.0, a spike) exactly.
        std::vector<std::vector<double>> xs = {t.rows[n - 1],
                                               t.rows[n > 3 ? 3 : 0]};
        for (const auto& p : points) {
          xs.emplace_back(inputSize, p[1]);
          xs.back()[0] = p[0];
        }
        for (const std::vector<double>& x : xs) {
          std::vector<double> e(t.sigma2.size());
          const kova::ExponentScan scan =
              kernels.exponentsTo(x.data(), t.centres.data(), t.sigma2.data(),
                                  kova::GroupCount(n), inputSize, e.data());
          double nearest = kInf, top = -kInf;
          for (int32_t i = 0; i < n; ++i) {
            double d2 = 0.0;
            for (int32_t k = 0; k < inputSize; ++k) {
              const double d = x[k] - t.rows[i][k];
              d2 += d * d;
            }
            const double want = kova::Exponent(d2, t.sigma2[i]);
            ASSERT_EQ(Bits(e[i]), Bits(want))
                << kova::NameOf(set) << " n=" << n << " i=" << i;
            if (d2 < nearest) nearest = d2;
            if (want > top) top = want;
          }
          if (std::isfinite(x[0]) && std::isfinite(x[1 % inputSize])) {
            EXPECT_EQ(scan.nearestD2, nearest) << kova::NameOf(set);
            EXPECT_EQ(scan.maxExponent, top) << kova::NameOf(set);
          }
        }
      }
    }
  }
}

// The winner scan may give up on lanes, but only on lanes that the search
// would skip: exponent below the limit and distance not the nearest.
TEST(DistanceKernels, WinnerScanGivesUpOnlyOnLanesTheSearchSkips) {
  constexpr double kMargin = 0x1p-30;
  std::mt19937_64 rng(5);
  for (InstructionSet set : AvailableSets()) {
    const kova::DistanceKernels& kernels = *kova::KernelsFor(set);
    int givenUp = 0;
    for (int32_t n : {5, 31, 64, 200}) {
      for (int32_t inputSize : {9, 16, 100}) {
        const Table t(n, inputSize, rng);
        // Centres, and points beside them, where the nearest centre need
        // not be the most active one.
        for (int32_t q = 0; q < 2 * n; q += 7) {
          std::vector<double> x = t.rows[q / 2];
          if (q % 2 == 1) {
            for (int32_t k = 0; k < inputSize; ++k) x[k] += 0.1 * (k % 3 - 1);
          }
          std::vector<double> e(t.sigma2.size());
          const kova::ExponentScan scan = kernels.winnerExponentsTo(
              x.data(), t.centres.data(), t.sigma2.data(), kova::GroupCount(n),
              inputSize, kMargin, e.data());
          double nearest = kInf, top = -kInf;
          std::vector<double> d2(n), want(n);
          for (int32_t i = 0; i < n; ++i) {
            for (int32_t k = 0; k < inputSize; ++k) {
              const double d = x[k] - t.rows[i][k];
              d2[i] += d * d;
            }
            want[i] = kova::Exponent(d2[i], t.sigma2[i]);
            if (d2[i] < nearest) nearest = d2[i];
            if (want[i] > top) top = want[i];
          }
          ASSERT_EQ(scan.nearestD2, nearest);
          ASSERT_EQ(scan.maxExponent, top);
          for (int32_t i = 0; i < n; ++i) {
            if (Bits(e[i]) == Bits(want[i])) continue;
            ASSERT_EQ(e[i], -kInf) << kova::NameOf(set) << " i=" << i;
            ASSERT_LT(want[i], top - kMargin);
            ASSERT_GE(d2[i], nearest);
            ++givenUp;
          }
        }
      }
    }
    EXPECT_GT(givenUp, 0) << kova::NameOf(set);
  }
}

TEST(DistanceKernels, NearestDistancesMatchTheScalarRule) {
  std::mt19937_64 rng(11);
  for (InstructionSet set : AvailableSets()) {
    const kova::DistanceKernels& kernels = *kova::KernelsFor(set);
    for (int32_t n : kSizes) {
      for (int32_t inputSize : kInputSizes) {
        const Table t(n, inputSize, rng);
        std::vector<double> nearest(t.sigma2.size(), kNaN);
        kernels.nearestSquaredDistances(t.centres.data(), n, inputSize,
                                        nearest.data());
        for (int32_t i = 0; i < n; ++i) {
          double want = kInf;
          for (int32_t j = 0; j < n; ++j) {
            if (j == i) continue;
            double d2 = 0.0;
            for (int32_t k = 0; k < inputSize; ++k) {
              const double d = t.rows[j][k] - t.rows[i][k];
              d2 += d * d;
            }
            if (d2 < want) want = d2;
          }
          ASSERT_EQ(Bits(nearest[i]), Bits(want))
              << kova::NameOf(set) << " n=" << n << " i=" << i;
        }
      }
    }
  }
}

// The output adds every term in index order, whatever chunk or pack it falls
// in; the sizes reach past one chunk of the output loop.
TEST(DistanceKernels, OutputIsTheSumOfTermsInIndexOrder) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (InstructionSet set : AvailableSets()) {
    const kova::DistanceKernels& kernels = *kova::KernelsFor(set);
    for (int32_t n : {1, 5, 255, 256, 257, 600}) {
      for (int32_t inputSize : {1, 3, 16, 100}) {
        const Table t(n, inputSize, rng);
        std::vector<double> w(n);
        for (int32_t i = 0; i < n; ++i) w[i] = i % 6 == 1 ? 0.0 : u(rng);
        std::vector<std::vector<double>> xs = {t.rows[n / 2], t.rows[0]};
        xs.emplace_back(inputSize, 0.5);
        xs.emplace_back(inputSize, kNaN);
        xs.emplace_back(inputSize, kInf);
        for (const std::vector<double>& x : xs) {
          double want = 0.0;
          for (int32_t i = 0; i < n; ++i) {
            double d2 = 0.0;
            for (int32_t k = 0; k < inputSize; ++k) {
              const double d = x[k] - t.rows[i][k];
              d2 += d * d;
            }
            want += kova::Exp(kova::Exponent(d2, t.sigma2[i])) * w[i];
          }
          const double got =
              kernels.outputAt(x.data(), t.centres.data(), t.sigma2.data(),
                               w.data(), n, inputSize);
          ASSERT_EQ(Bits(got), Bits(want))
              << kova::NameOf(set) << " n=" << n << " inputs=" << inputSize;
        }
      }
    }
  }
}

// The log output's shifted sum has one order of its own, so every
// instruction set gives the same bits: sums of every length around the pack
// widths, exponents near and far from the shift, -infinity, zero weights and
// a NaN.
TEST(DistanceKernels, ShiftedSumIsTheSameOnEveryInstructionSet) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const kova::DistanceKernels& portable =
      *kova::KernelsFor(InstructionSet::kPortable);
  for (int32_t n : {1, 3, 4, 5, 8, 9, 17, 255, 1000}) {
    for (double spread : {0.01, 30.0, 800.0}) {
      for (bool withNaN : {false, true}) {
        std::vector<double> e(n), w(n);
        for (int32_t i = 0; i < n; ++i) {
          e[i] = i % 11 == 5 ? -kInf : -spread * u(rng);
          w[i] = i % 6 == 1 ? 0.0 : u(rng);
        }
        if (withNaN) e[n / 2] = kNaN;
        const kova::ShiftedSum want =
            portable.shiftedSum(e.data(), w.data(), n, 0.0);
        for (InstructionSet set : AvailableSets()) {
          const kova::ShiftedSum got =
              kova::KernelsFor(set)->shiftedSum(e.data(), w.data(), n, 0.0);
          ASSERT_EQ(got.nan, withNaN);
          ASSERT_EQ(Bits(got.hi), Bits(want.hi)) << static_cast<int>(set);
          ASSERT_EQ(Bits(got.lo), Bits(want.lo)) << static_cast<int>(set);
          ASSERT_EQ(Bits(got.bound), Bits(want.bound)) << static_cast<int>(set);
        }
      }
    }
  }
}

// Some neurons' terms added in their own lanes, a few calls at a time, give
// the full sum's bits when the neurons left out have weight 0.0 or are
// dropped terms counted in moreDropped. One case puts every neuron added in
// one lane, so that the other lanes take many stand-ins.
TEST(DistanceKernels, ShiftedTermsOfSomeNeuronsAddAsTheFullSumDoes) {
  std::mt19937_64 rng(23);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const kova::DistanceKernels& portable =
      *kova::KernelsFor(InstructionSet::kPortable);
  for (int32_t n : {1, 9, 100, 1000}) {
    for (int32_t pattern = 0; pattern < 3; ++pattern) {
      std::vector<double> e(n), w(n);
      std::vector<int32_t> added;
      double moreDropped = 0.0;
      for (int32_t i = 0; i < n; ++i) {
        const bool add = pattern == 2 ? i % 8 == 3 : u(rng) < 0.3;
        w[i] = i % 6 == 1 ? 0.0 : u(rng);
        if (add) {
          e[i] = i % 11 == 5 ? -kInf : -800.0 * u(rng);
          added.push_back(i);
        } else if (i % 2 == 0) {
          e[i] = -900.0 - u(rng);  // dropped, counted where w > 0
          if (w[i] > 0.0) ++moreDropped;
        } else {
          e[i] = -10.0 * u(rng);
          w[i] = 0.0;
        }
      }
      if (pattern == 1 && !added.empty()) e[added[added.size() / 2]] = kNaN;
      const kova::ShiftedSum want =
          portable.shiftedSum(e.data(), w.data(), n, -0.25);
      for (InstructionSet set : AvailableSets()) {
        kova::ShiftedLanes lanes{};
        const std::size_t split = added.size() / 3;
        const kova::DistanceKernels& kernels = *kova::KernelsFor(set);
        kernels.addShiftedTerms(lanes, added.data(),
                                static_cast<int32_t>(split), e.data(), w.data(),
                                -0.25);
        kernels.addShiftedTerms(lanes, added.data() + split,
                                static_cast<int32_t>(added.size() - split),
                                e.data(), w.data(), -0.25);
        const kova::ShiftedSum got =
            kova::SumOfShiftedLanes(lanes, moreDropped);
        ASSERT_EQ(got.nan, want.nan) << n << " " << pattern;
        ASSERT_EQ(Bits(got.hi), Bits(want.hi)) << static_cast<int>(set);
        ASSERT_EQ(Bits(got.lo), Bits(want.lo)) << static_cast<int>(set);
        ASSERT_EQ(Bits(got.bound), Bits(want.bound)) << static_cast<int>(set);
      }
    }
  }
}

// A term of weight 1.0 whose difference from the shift is the smallest kept
// one adds to the sum; one a step below adds only to the bound, and so does
// every lesser weight there. Checked through the sum itself, at shifts where
// the difference is exact.
TEST(DistanceKernels, ShiftedSumKeepsTermsFromTheSmallestDifference) {
  const double least = kova::SmallestShiftedDifference();
  const double below = std::nextafter(least, -kInf);
  for (InstructionSet set : AvailableSets()) {
    const kova::DistanceKernels& kernels = *kova::KernelsFor(set);
    for (double shift : {0.0, -0.5, -64.0}) {
      const double one = 1.0;
      const double at = least + shift, under = below + shift;
      ASSERT_EQ(at - shift, least);
      ASSERT_EQ(under - shift, below);
      EXPECT_GT(kernels.shiftedSum(&at, &one, 1, shift).hi, 0.0) << shift;
      for (double w : {1.0, 0.75, 1e-300}) {
        const kova::ShiftedSum dropped =
            kernels.shiftedSum(&under, &w, 1, shift);
        EXPECT_EQ(dropped.hi, 0.0) << shift << " " << w;
        EXPECT_GT(dropped.bound, 0.0) << shift << " " << w;
      }
    }
  }
}

// The engine leaves an exp unevaluated only on the bounds of activation.h.
// Exp is correctly rounded (tests/math), so monotonic: the bounds follow
// from its value at kExpAccurateFrom.
TEST(Exp, StaysWithinTheBoundsTheEngineReliesOn) {
  EXPECT_GE(kova::Exp(kova::kExpAccurateFrom), 0x1p-1022);
  EXPECT_LT(kova::Exp(kova::kExpAccurateFrom), 0x1p-1021);
}

}  // namespace
