// The output in the log domain against MPFR: ln of the sum of w exp(e) for
// the library's own exponents and weights, evaluated in 320-bit precision, on
// random networks whose plain outputs underflow, through the double-double
// and the fixed-point paths alone, and on the hard cases of log.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "kernels/kernels.h"
#include "kova.h"
#include "math/log_sum.h"
#include "net/net.h"

namespace {

constexpr mpfr_prec_t kPrecision = 320;

// ln(sum w[i] e^(e[i])) to about 2^-300, as an MPFR number: shifted by the
// largest exponent, which MPFR's own range would not hold as e^e.
class ExactLog {
 public:
  ExactLog(const std::vector<double>& e, const std::vector<double>& w) {
    mpfr_inits2(kPrecision, value_, term_, nullptr);
    double shift = -INFINITY;
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (w[i] > 0.0) shift = std::max(shift, e[i]);
    }
    mpfr_set_zero(value_, 1);
    for (std::size_t i = 0; i < e.size(); ++i) {
      if (w[i] == 0.0 || e[i] == -INFINITY) continue;
      mpfr_set_d(term_, e[i], MPFR_RNDN);
      mpfr_sub_d(term_, term_, shift, MPFR_RNDN);
      mpfr_exp(term_, term_, MPFR_RNDN);
      mpfr_mul_d(term_, term_, w[i], MPFR_RNDN);
      mpfr_add(value_, value_, term_, MPFR_RNDN);
    }
    mpfr_log(value_, value_, MPFR_RNDN);
    if (shift > -INFINITY) mpfr_add_d(value_, value_, shift, MPFR_RNDN);
  }
  ~ExactLog() { mpfr_clears(value_, term_, nullptr); }
  ExactLog(const ExactLog&) = delete;
  ExactLog& operator=(const ExactLog&) = delete;

  double Rounded() const { return mpfr_get_d(value_, MPFR_RNDN); }

  // |r - exact| in units in the last place of the exact value (a binary64
  // unit, 2^-1074 at the least).
  double UlpsFrom(double r) {
    if (mpfr_zero_p(value_)) return r == 0.0 ? 0.0 : INFINITY;
    const long exponent = mpfr_get_exp(value_);  // |value| in [2^(e-1), 2^e)
    const long unit = std::max(exponent - 1 - 52, -1074L);
    mpfr_sub_d(term_, value_, r, MPFR_RNDN);
    mpfr_abs(term_, term_, MPFR_RNDN);
    mpfr_mul_2si(term_, term_, -unit, MPFR_RNDN);
    return mpfr_get_d(term_, MPFR_RNDU);
  }

 private:
  mpfr_t value_, term_;
};

// The exponents the library computes for the staged X of the network under
// key, from what the API reads back: -0.5 D2 / Sigma2, D2 summed in
// coordinate order, width 0.0 a spike.
std::vector<double> Exponents(const char* key) {
  const int n = SizeOfNet(key);
  const int size = GetInputVectorSize(key);
  std::vector<double> e(n);
  for (int i = 0; i < n; ++i) {
    double d2 = 0.0;
    for (int k = 0; k < size; ++k) {
      const double d = GetXElement(key, k) - GetMuElement(key, i, k);
      d2 = d2 + d * d;
    }
    const double s2 = GetSigma2(key, i);
    e[i] = s2 == 0.0 ? (d2 == 0.0 ? 0.0 : -INFINITY) : -0.5 * d2 / s2;
  }
  return e;
}

std::vector<double> Weights(const char* key) {
  std::vector<double> w(SizeOfNet(key));
  for (int i = 0; i < static_cast<int>(w.size()); ++i) w[i] = Getw(key, i);
  return w;
}

struct NetworkCase {
  int inputSize;
  int neurons;
  double scale;  // coordinates are standard normal times this
  int points;
  bool underflows;  // some plain outputs are 0.0
};

class RandomNetworks : public ::testing::TestWithParam<NetworkCase> {};

// A unit in the last place of a normal or subnormal double.
double Ulp(double v) {
  return std::nextafter(std::fabs(v), INFINITY) - std::fabs(v);
}

// What one point gives: the log result, the exact value rounded, and
// GetPredict's output there.
struct Point {
  double log, exact, plain;
};

// Where GetPredict's output p is a normal double, ln(p) differs from the
// exact log by p's own error, at most (n + 2) 2^-53 for a sum of n rounded
// terms, each a rounded product of a correctly rounded exp, beside the log
// result's 2 units.
void ExpectNearLnOfPlain(const Point& p, int n, double& worstUlps) {
  if (!(p.plain >= 0x1p-1022)) return;
  mpfr_t ln;
  mpfr_init2(ln, 53);
  mpfr_set_d(ln, p.plain, MPFR_RNDN);
  mpfr_log(ln, ln, MPFR_RNDN);
  const double lnPlain = mpfr_get_d(ln, MPFR_RNDN);
  mpfr_clear(ln);
  const double apart = std::fabs(p.log - lnPlain);
  worstUlps = std::max(worstUlps, apart / Ulp(lnPlain));
  EXPECT_LE(apart, (n + 2) * 0x1p-53 * 1.01 + 2 * Ulp(p.log) + Ulp(lnPlain))
      << p.log << " vs ln " << p.plain;
}

// Results more than 4 units apart in their exact values are ordered as those
// are, also where the plain outputs are all 0.0.
void ExpectOrderedAsExact(const std::vector<Point>& points) {
  for (const Point& a : points) {
    for (const Point& b : points) {
      if (b.exact - a.exact > 4 * Ulp(b.exact) + 4 * Ulp(a.exact)) {
        ASSERT_LT(a.log, b.log) << a.exact << " < " << b.exact;
      }
    }
  }
}

// Trains on scaled normal data until the network has the neurons asked for,
// then checks GetLogPredict at fresh points of the same data against MPFR,
// against ln(GetPredict) and against the exact order.
TEST_P(RandomNetworks, WithinTwoUlpsOfTheExactLog) {
  const NetworkCase c = GetParam();
  char key[] = "random";
  ASSERT_GT(CreateNet(key, c.inputSize, 0.5, 0.999, 0.0, 1000), 0.0);
  std::mt19937_64 random(c.inputSize * 7919 + c.neurons);
  std::normal_distribution<double> normal;
  std::vector<double> x(c.inputSize);
  auto draw = [&] {
    for (double& v : x) v = normal(random) * c.scale;
  };
  for (int t = 1; SizeOfNet(key) < c.neurons && t < 100 * c.neurons; ++t) {
    draw();
    TrainNet(key, x.data(), 0, t);
  }
  const int n = SizeOfNet(key);
  std::vector<Point> points, underflowing;
  double worst = 0.0, worstFromPlain = 0.0;
  for (int p = 0; p < c.points; ++p) {
    draw();
    double log = 0.0;
    ASSERT_EQ(GetLogPredict(key, x.data(), &log), KOVA_OK);
    ExactLog exact(Exponents(key), Weights(key));
    const double ulps = exact.UlpsFrom(log);
    worst = std::max(worst, ulps);
    ASSERT_LE(ulps, 2.0) << "point " << p << ": " << log;
    points.push_back({log, exact.Rounded(), GetPredict(key, x.data(), 0)});
    ExpectNearLnOfPlain(points.back(), n, worstFromPlain);
    if (points.back().plain == 0.0) underflowing.push_back(points.back());
  }
  ExpectOrderedAsExact(points);
  if (c.underflows) {
    EXPECT_GE(underflowing.size(), 2u);
    for (const Point& p : underflowing) EXPECT_TRUE(std::isfinite(p.log));
  }
  RecordProperty("worst_ulps", std::to_string(worst));
  RecordProperty("worst_ulps_from_ln_of_plain", std::to_string(worstFromPlain));
  std::printf(
      "%d neurons: worst %.3f ulps from the exact log, %.1f from ln of "
      "the plain output\n",
      n, worst, worstFromPlain);
  DestroyNet(key);
}

INSTANTIATE_TEST_SUITE_P(
    Scaled, RandomNetworks,
    ::testing::Values(NetworkCase{1, 3, 1.0, 200, false},
                      NetworkCase{1, 10000, 1e6, 20, false},
                      NetworkCase{2, 50, 1.0, 200, false},
                      NetworkCase{2, 2000, 1e3, 40, false},
                      NetworkCase{16, 300, 1.0, 60, false},
                      NetworkCase{16, 200, 1e3, 60, true},
                      NetworkCase{100, 100, 10.0, 40, false},
                      NetworkCase{100, 60, 1e6, 40, true}));

// Random exponents and weights straight into each path: the double-double
// one wherever it promises a result, the fixed-point one on every case.
struct Terms {
  std::vector<double> e, w;
  double shift;
};

Terms RandomTerms(std::mt19937_64& random) {
  std::uniform_int_distribution<int> count(1, 40);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double spread = std::pow(10.0, 4.0 * unit(random) - 2.0);
  const int n = count(random);
  Terms t{std::vector<double>(n), std::vector<double>(n), -INFINITY};
  for (int i = 0; i < n; ++i) {
    t.e[i] = unit(random) < 0.1 ? 0.0 : -spread * unit(random);
    t.w[i] = unit(random) < 0.1 ? 0.0 : unit(random);
    if (t.w[i] > 0.0) t.shift = std::max(t.shift, t.e[i]);
  }
  if (t.shift == -INFINITY) {
    t.w[0] = 1.0;
    t.shift = t.e[0];
  }
  return t;
}

TEST(LogOfSum, EachPathWithinTwoUlpsOfTheExactLog) {
  std::mt19937_64 random(2026);
  int promised = 0;
  for (int c = 0; c < 3000; ++c) {
    const Terms t = RandomTerms(random);
    ExactLog exact(t.e, t.w);
    const int n = static_cast<int>(t.e.size());
    ASSERT_LE(exact.UlpsFrom(
                  kova::LogOfSumCareful(t.e.data(), t.w.data(), n, t.shift)),
              2.0)
        << "case " << c;
    double fast;
    if (kova::LogOfShiftedSum(
            t.shift, kova::ShiftedSumOf(t.e.data(), t.w.data(), n, t.shift),
            fast)) {
      ASSERT_LE(exact.UlpsFrom(fast), 2.0) << "case " << c;
      ++promised;
    }
  }
  EXPECT_GT(promised, 2500);
}

// Sums at the edges of each path's range: terms far below the shift,
// weights from the smallest subnormal up, shifts beyond 2^30 and below
// 2^-288, an output of exactly 1.
const Terms kEdgeTerms[] = {
    {{0.0, -1e300, -2000.0}, {0.5, 0.5, 0.5}, 0.0},
    {{0.0, -10.0}, {0x1p-1074, 1.0}, 0.0},
    {{-3.0, -3.0 - 1e-9}, {0x1p-1074, 0x1p-1074}, -3.0},
    {{-1e10, -1e10 - 1.0}, {0.3, 0.7}, -1e10},
    {{-1e-300, -3e-300}, {0.25, 0.5}, -1e-300},
    {{0.0, 0.0}, {0.5, 0.5}, 0.0},
    {{0.0, -1e-12}, {0.999, 0.001}, 0.0},
};

TEST(LogOfSum, EdgesOfEachPathWithinTwoUlps) {
  for (const Terms& t : kEdgeTerms) {
    ExactLog exact(t.e, t.w);
    const int n = static_cast<int>(t.e.size());
    EXPECT_LE(exact.UlpsFrom(
                  kova::LogOfSumCareful(t.e.data(), t.w.data(), n, t.shift)),
              2.0)
        << t.e[0] << " " << t.w[0];
    EXPECT_LE(
        exact.UlpsFrom(kova::LogOfOutput(t.e.data(), t.w.data(), n, t.shift)),
        2.0)
        << t.e[0] << " " << t.w[0];
  }
}

// The one exception to 2 units: an exact value that is not 0 but below
// n 2^-220 in magnitude (here -2.5e-300) comes within n 2^-270 of it.
TEST(LogOfSum, TinyExactValueWithinItsAbsoluteBound) {
  const std::vector<double> e = {-1e-300, -3e-300}, w = {0.25, 0.75};
  ExactLog exact(e, w);
  const double log = kova::LogOfOutput(e.data(), w.data(), 2, e[0]);
  EXPECT_LE(std::fabs(log - exact.Rounded()), 2 * 0x1p-270);
}

// A sum of one weight x at exponent 0 is x itself: its log is the final log
// alone, on the arguments hardest to round.
TEST(LogOfSum, HardCasesOfLogThroughTheFinalLog) {
  std::ifstream in(KOVA_TEST_DATA "/log-hard-cases.txt");
  ASSERT_TRUE(in) << KOVA_TEST_DATA "/log-hard-cases.txt";
  std::string line;
  int cases = 0;
  double worst = 0.0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const double w = std::strtod(line.c_str(), nullptr);
    const double e = 0.0;
    ExactLog exact({e}, {w});
    const double ulps = exact.UlpsFrom(kova::LogOfOutput(&e, &w, 1, e));
    worst = std::max(worst, ulps);
    ASSERT_LE(ulps, 2.0) << line;
    ++cases;
  }
  EXPECT_GT(cases, 60000);
  RecordProperty("worst_ulps", std::to_string(worst));
}

}  // namespace
