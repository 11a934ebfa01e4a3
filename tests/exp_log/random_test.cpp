// The library's exp and log against MPFR on random arguments of the ranges
// the library uses, spread over threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "exp_log/oracle.h"
#include "net/exp_log.h"

namespace {

constexpr int kThreads = 8;

// Runs check(x) on `count` arguments from draw(rng) over kThreads threads;
// returns the number of arguments check refused, and the first of them.
template <typename Draw, typename Check>
int64_t Mismatches(int64_t count, Draw draw, Check check, double* first) {
  std::vector<int64_t> bad(kThreads, 0);
  std::vector<double> where(kThreads, 0.0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      oracle::UseDoubleRange();
      std::mt19937_64 rng(1000 + t);
      for (int64_t n = t; n < count; n += kThreads) {
        const double x = draw(rng);
        if (!check(x) && bad[t]++ == 0) where[t] = x;
      }
      mpfr_free_cache();  // MPFR's caches are per thread
    });
  }
  for (std::thread& thread : threads) thread.join();
  int64_t total = 0;
  for (int t = kThreads - 1; t >= 0; --t) {
    if (bad[t] != 0) *first = where[t];
    total += bad[t];
  }
  return total;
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

TEST(ExpLogRandom, ExpMatchesMpfr) {
  double first = 0.0;
  const int64_t bad = Mismatches(
      KOVA_RANDOM_ARGUMENTS, ExpArgument,
      [](double x) {
        return oracle::Bits(kova::Exp(x)) == oracle::Bits(oracle::Exp(x));
      },
      &first);
  EXPECT_EQ(bad, 0) << "first at " << std::hexfloat << first;
}

TEST(ExpLogRandom, LogMatchesMpfr) {
  double first = 0.0;
  const int64_t bad = Mismatches(
      KOVA_RANDOM_ARGUMENTS / 10, LogArgument,
      [](double x) {
        return x <= 0.0 || x >= 1.0 ||
               oracle::Bits(kova::Log(x)) == oracle::Bits(oracle::Log(x));
      },
      &first);
  EXPECT_EQ(bad, 0) << "first at " << std::hexfloat << first;
}

}  // namespace
