// The library's exp and log against MPFR on random arguments of the ranges
// the library uses, spread over threads; exp also in the vector loops of every
// instruction set built here.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "bits.h"
#include "kernels/kernels.h"
#include "math/exp_log.h"
#include "math/oracle.h"

namespace {

constexpr int kThreads = 8;
constexpr int kBatch = 64;

// A check's verdict on a batch: how many arguments it refused, and the first.
struct Refused {
  int64_t count = 0;
  double first = 0.0;

  void Add(double x) {
    if (count++ == 0) first = x;
  }
};

// Runs check(batch, refused) over `count` arguments from draw(rng), in
// batches of kBatch, on kThreads threads.
template <typename Draw, typename Check>
Refused Mismatches(int64_t count, Draw draw, Check check) {
  std::vector<Refused> refused(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      oracle::UseDoubleRange();
      std::mt19937_64 rng(1000 + t);
      std::vector<double> batch(kBatch);
      for (int64_t n = t * kBatch; n < count; n += kThreads * kBatch) {
        for (double& x : batch) x = draw(rng);
        check(batch, refused[t]);
      }
      mpfr_free_cache();  // MPFR's caches are per thread
    });
  }
  for (std::thread& thread : threads) thread.join();
  Refused all;
  for (const Refused& r : refused) {
    if (r.count != 0 && all.count == 0) all.first = r.first;
    all.count += r.count;
  }
  return all;
}

// Half uniform over [-745.2, 0], half spread evenly over the binades of |x|.
double ExpArgument(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  if (rng() % 2 == 0) return -745.2 * unit(rng);
  return -std::ldexp(1.0 + unit(rng), static_cast<int>(rng() % 64) - 55);
}

// Half uniform over (0, 1), half spread evenly over the binades below 1.
double LogArgument(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  if (rng() % 2 == 0) return unit(rng);
  return std::ldexp(1.0 + unit(rng), -static_cast<int>(rng() % 1074) - 1);
}

std::vector<const kova::DistanceKernels*> EveryInstructionSet() {
  std::vector<const kova::DistanceKernels*> sets;
  for (const kova::NamedInstructionSet& named : kova::kInstructionSets) {
    if (const kova::DistanceKernels* k = kova::KernelsFor(named.set)) {
      sets.push_back(k);
    }
  }
  return sets;
}

TEST(ExpLogRandom, ExpMatchesMpfr) {
  const std::vector<const kova::DistanceKernels*> sets = EveryInstructionSet();
  const Refused refused = Mismatches(
      KOVA_RANDOM_ARGUMENTS, ExpArgument,
      [&](const std::vector<double>& x, Refused& r) {
        std::vector<uint64_t> want(x.size());
        for (std::size_t i = 0; i < x.size(); ++i) {
          want[i] = Bits(oracle::Exp(x[i]));
          if (Bits(kova::Exp(x[i])) != want[i]) r.Add(x[i]);
        }
        std::vector<double> y(x.size());
        for (const kova::DistanceKernels* k : sets) {
          k->expOfEach(x.data(), y.data(), static_cast<int32_t>(x.size()));
          for (std::size_t i = 0; i < x.size(); ++i) {
            if (Bits(y[i]) != want[i]) r.Add(x[i]);
          }
        }
      });
  EXPECT_EQ(refused.count, 0) << "first at " << std::hexfloat << refused.first;
}

TEST(ExpLogRandom, LogMatchesMpfr) {
  const Refused refused =
      Mismatches(KOVA_RANDOM_ARGUMENTS / 10, LogArgument,
                 [](const std::vector<double>& x, Refused& r) {
                   for (double v : x) {
                     if (v > 0.0 && v < 1.0 &&
                         Bits(kova::Log(v)) != Bits(oracle::Log(v))) {
                       r.Add(v);
                     }
                   }
                 });
  EXPECT_EQ(refused.count, 0) << "first at " << std::hexfloat << refused.first;
}

}  // namespace
