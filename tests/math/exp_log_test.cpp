// The library's exp and log against MPFR: the hardest arguments known, every
// binade of the ranges the library uses, the edges, the slow path alone and
// the vector loops of every instruction set.
#include "math/exp_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "bits.h"
#include "kernels/kernels.h"
#include "math/oracle.h"

namespace {

// The arguments the slow path of exp takes.
constexpr double kAccurateFrom = -745.2;
constexpr double kAccurateTo = -0x1p-54;

class ExpLog : public ::testing::Test {
 protected:
  void SetUp() override { oracle::UseDoubleRange(); }
};

std::vector<double> HardCases(const std::string& name) {
  std::ifstream in(std::string(KOVA_TEST_DATA) + "/" + name);
  std::vector<double> cases;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') {
      cases.push_back(std::strtod(line.c_str(), nullptr));
    }
  }
  return cases;
}

// log2 of the distance from y = f(x), computed with 600 bits, to the nearest
// midpoint between two doubles, relative to y.
template <typename F>
double HardnessOf(double x, F f) {
  mpfr_t a, y, units;
  mpfr_inits2(600, a, y, units, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_d(a, x, MPFR_RNDN);
  f(y, a, MPFR_RNDN);
  mpfr_abs(y, y, MPFR_RNDN);
  // y in units of the last place of its double (2^-1074 at the least).
  const long exponent = mpfr_get_exp(y);  // y in [2^(e-1), 2^e)
  mpfr_mul_2si(units, y, std::min(53 - exponent, 1074L), MPFR_RNDN);
  mpfr_frac(a, units, MPFR_RNDN);
  mpfr_sub_d(a, a, 0.5, MPFR_RNDN);
  mpfr_abs(a, a, MPFR_RNDN);
  mpfr_div(a, a, units, MPFR_RNDN);
  const double hardness = std::log2(mpfr_get_d(a, MPFR_RNDN));
  mpfr_clears(a, y, units, static_cast<mpfr_ptr>(nullptr));
  return hardness;
}

// The edges of exp's domain and of its result: 1.0, the smallest normal
// result, the subnormals, the last nonzero result, +0.0, NaN.
std::vector<double> ExpEdges() {
  const double lastNonzero = -745.1332191019411;  // e^x ~ 2^-1075
  const double normalFrom = -708.3964185322641;   // e^x ~ 2^-1022
  return {
      -0.0,
      0.0,
      -0x1p-1074,
      -0x1p-60,
      kAccurateTo,
      std::nextafter(kAccurateTo, -kInf),
      -0x1p-9,
      -std::log(2.0) / 256,
      -1.0,
      -std::log(2.0),
      -700.0,
      -708.0,
      normalFrom,
      std::nextafter(normalFrom, 0.0),
      std::nextafter(normalFrom, -kInf),
      -709.0,
      -740.0,
      -744.44007192138126,  // e^x ~ 2^-1074, the smallest subnormal
      std::nextafter(-744.44007192138126, 0.0),
      std::nextafter(-744.44007192138126, -kInf),
      lastNonzero,
      std::nextafter(lastNonzero, 0.0),
      std::nextafter(lastNonzero, -kInf),
      std::nextafter(kAccurateFrom, 0.0),
      kAccurateFrom,
      std::nextafter(kAccurateFrom, -kInf),
      -746.0,
      -1e300,
      -std::numeric_limits<double>::max(),
      -kInf,
      kNaN,
  };
}

// The slow paths are accurate to better than 2^-220 (relative); the hardest
// cases must lie far outside that, or they could round either way.
constexpr double kHardestAllowed = -120.0;

TEST_F(ExpLog, ExpIsCorrectlyRoundedOnTheHardestArguments) {
  const std::vector<double> cases = HardCases("exp-hard-cases.txt");
  ASSERT_GT(cases.size(), 1000u);
  for (double x : cases) {
    const uint64_t want = Bits(oracle::Exp(x));
    ASSERT_EQ(Bits(kova::Exp(x)), want) << std::hexfloat << x;
    ASSERT_EQ(Bits(kova::ExpInFixedPoint(x)), want) << std::hexfloat << x;
    ASSERT_GT(HardnessOf(x, mpfr_exp), kHardestAllowed) << std::hexfloat << x;
  }
}

TEST_F(ExpLog, LogIsCorrectlyRoundedOnTheHardestArguments) {
  const std::vector<double> cases = HardCases("log-hard-cases.txt");
  ASSERT_GT(cases.size(), 60000u);
  for (double x : cases) {
    ASSERT_EQ(Bits(kova::Log(x)), Bits(oracle::Log(x))) << std::hexfloat << x;
    ASSERT_GT(HardnessOf(x, mpfr_log), kHardestAllowed) << std::hexfloat << x;
  }
}

// MPFR's bits, or a NaN for a NaN.
bool SameAsMpfr(double x, double y) {
  return std::isnan(x) ? std::isnan(y) : Bits(y) == Bits(oracle::Exp(x));
}

TEST_F(ExpLog, ExpAtTheEdges) {
  for (double x : ExpEdges()) {
    EXPECT_TRUE(SameAsMpfr(x, kova::Exp(x))) << std::hexfloat << x;
  }
  EXPECT_FALSE(std::signbit(kova::Exp(-kInf)));
  EXPECT_EQ(kova::Exp(-0.0), 1.0);
}

// The vector loops of every instruction set built here, on the hard cases,
// the edges and random arguments mixed (so that lanes the fast path cannot
// decide sit beside lanes it can), in a block whose length is no multiple of
// any width.
TEST_F(ExpLog, EveryInstructionSetGivesTheSameBits) {
  std::vector<double> x = HardCases("exp-hard-cases.txt");
  for (double e : ExpEdges()) x.push_back(e);
  std::mt19937_64 rng(15);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  while (x.size() < 60001) {
    x.push_back(
        x.size() % 3 == 0 ? -750.0 * unit(rng)
        : x.size() % 3 == 1
            ? -std::ldexp(1.0 + unit(rng), static_cast<int>(rng() % 64) - 55)
            : -708.0 - 40.0 * unit(rng));
  }
  std::shuffle(x.begin(), x.end(), rng);
  std::vector<double> y(x.size());
  for (const kova::NamedInstructionSet& named : kova::kInstructionSets) {
    const kova::DistanceKernels* kernels = kova::KernelsFor(named.set);
    if (kernels == nullptr) continue;
    kernels->expOfEach(x.data(), y.data(), static_cast<int32_t>(x.size()));
    for (std::size_t i = 0; i < x.size(); ++i) {
      ASSERT_TRUE(SameAsMpfr(x[i], y[i]))
          << named.name << " " << std::hexfloat << x[i];
    }
  }
}

// Both ends of every binade of |x| from 2^-60 to 2^9, and random arguments
// in each.
TEST_F(ExpLog, ExpInEveryBinade) {
  std::mt19937_64 rng(12);
  for (int e = -60; e <= 9; ++e) {
    std::uniform_real_distribution<double> in(std::ldexp(1.0, e),
                                              std::ldexp(1.0, e + 1));
    std::vector<double> xs = {-std::ldexp(1.0, e),
                              -std::nextafter(std::ldexp(1.0, e + 1), 0.0)};
    for (int n = 0; n < 2000; ++n) xs.push_back(-in(rng));
    for (double x : xs) {
      ASSERT_EQ(Bits(kova::Exp(x)), Bits(oracle::Exp(x))) << std::hexfloat << x;
    }
  }
}

// The slow path on its own, over its whole range: the fast path leaves it
// too few arguments for the random tests to reach.
TEST_F(ExpLog, ExpSlowPathAlone) {
  std::mt19937_64 rng(13);
  std::uniform_real_distribution<double> in(kAccurateFrom, kAccurateTo);
  std::uniform_int_distribution<int> binade(-54, 9);
  for (int n = 0; n < 20000; ++n) {
    const double x =
        n % 2 == 0 ? in(rng)
                   : -std::ldexp(1.0 + in(rng) / -1024.0, binade(rng) - 1);
    ASSERT_EQ(Bits(kova::ExpInFixedPoint(x)), Bits(oracle::Exp(x)))
        << std::hexfloat << x;
  }
}

// Both ends of every binade of x below 1, subnormals included, random
// arguments in each, and the doubles next to 1.
TEST_F(ExpLog, LogInEveryBinade) {
  std::mt19937_64 rng(14);
  std::vector<double> xs = {0x1p-1074, 0x1.fffffffffffffp-1,
                            0x1.ffffffffffffep-1, 0x1.fffffffp-1,
                            0.5 + 0x1p-53};
  for (int e = -1074; e < 0; ++e) {
    const double low = std::ldexp(1.0, e);
    const double high = std::nextafter(2 * low, 0.0);
    std::uniform_real_distribution<double> in(low, 2 * low);
    xs.push_back(low);
    xs.push_back(high);
    for (int n = 0; n < 50; ++n) xs.push_back(in(rng));
  }
  for (double x : xs) {
    if (x >= 1.0) continue;  // in the top binade the distribution may reach 1
    ASSERT_EQ(Bits(kova::Log(x)), Bits(oracle::Log(x))) << std::hexfloat << x;
  }
}

}  // namespace
