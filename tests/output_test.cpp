/*
 * Checks what a network answers through the keyed entry points: its weights, its activations,
 * their weighted sum and the logarithm of that sum. Training stages the input and changes the hit
 * counts, and CW turns the counts into weights. GetPredict stages its vector and refreshes the
 * weights before it sums, while GetOut takes the staged vector and the weights as stored. Most
 * results are compared exactly, so the expected formulas have to round as the library does.
 */
#include <cmath>
#include <vector>

#include "bits.h"
#include "fixture.h"

namespace {

using OutputTest = KovaTest;

TEST_F(OutputTest, EmptyNetworkAnswersNoNeurons) {
  Create(a_, 2, 0.5, 0.5);
  const double x[2] = {3.0, 4.0};
  EXPECT_EQ(GetPredict(a_, x, 0), KOVA_NO_NEURONS);
  EXPECT_EQ(GetXElement(a_, 1), 4.0);  // staged all the same
  EXPECT_EQ(GetOut(a_), KOVA_NO_NEURONS);
  EXPECT_EQ(GetDet(a_), KOVA_NO_NEURONS);
  EXPECT_EQ(CW(a_), KOVA_NO_NEURONS);
  EXPECT_EQ(WReset(a_), KOVA_NO_NEURONS);
  EXPECT_EQ(AEqual(a_), KOVA_NO_NEURONS);
}

// 100.0 is too far from the first centre to be absorbed and grows a second neuron, so the hits are
// 3 and 1.
TEST_F(OutputTest, WeightsAreSharesOfHits) {
  Create(a_, 1, 0.5, 0.5);
  Train(a_, {0.0});
  Train(a_, {0.0});
  Train(a_, {0.0});
  Train(a_, {100.0});
  EXPECT_EQ(CW(a_), KOVA_OK);
  EXPECT_EQ(Getw(a_, 0), 0.75);
  EXPECT_EQ(Getw(a_, 1), 0.25);
}

// (2, 1) lies at squared distance 5 from the first centre. At the initial width 50 that activates
// it by exp(-0.05), about 0.951, which misses the threshold 0.99, so a second neuron grows.
TEST_F(OutputTest, PredictIsTheWeightedSumOfActivations) {
  Create(a_, 2, 0.5, 0.99);
  Train(a_, {0.0, 0.0});
  Train(a_, {0.0, 0.0});
  Train(a_, {2.0, 1.0});
  const double x[2] = {0.5, 0.25};
  const double p = GetPredict(a_, x, 12345);
  EXPECT_EQ(Getw(a_, 0), 2.0 / 3.0);
  EXPECT_EQ(Getw(a_, 1), 1.0 / 3.0);
  const double g0 = std::exp(-0.5 * (0.25 + 0.0625) / GetSigma2(a_, 0));
  const double g1 = std::exp(-0.5 * (2.25 + 0.5625) / GetSigma2(a_, 1));
  // Addition rounds at each step, so the sum starts at 0.0 and takes the neurons in index order.
  EXPECT_EQ(p, 0.0 + g0 * (2.0 / 3.0) + g1 * (1.0 / 3.0));
  EXPECT_EQ(GetOut(a_), p);
  EXPECT_EQ(GetXElement(a_, 0), 0.5);
}

TEST_F(OutputTest, SingleNeuronPredictsOneAtItsCentre) {
  Create(a_, 3, 0.5, 0.5);
  Train(a_, {1.0, 2.0, 3.0});
  const double x[3] = {1.0, 2.0, 3.0};
  EXPECT_EQ(GetPredict(a_, x, 0), 1.0);
  EXPECT_EQ(Getw(a_, 0), 1.0);
}

TEST_F(OutputTest, OutUsesStoredWeightsWhilePredictRefreshesThem) {
  Create(a_, 1, 0.5, 0.5);
  Train(a_, {0.0});
  EXPECT_EQ(CW(a_), KOVA_OK);
  Train(a_, {20.0});  // new neuron, weight 0.0
  // Training staged 20.0. The first neuron has weight 1 and activation exp(-4); the new one has
  // activation 1 but weight 0 and adds nothing.
  EXPECT_EQ(GetOut(a_), std::exp(-0.5 * 400.0 / 50.0));
  const double x[1] = {20.0};
  EXPECT_EQ(GetPredict(a_, x, 0),
            std::exp(-0.5 * 400.0 / 50.0) * 0.5 + 1.0 * 0.5);
}

// With no hits left the shares would be 0/0. CW refuses and keeps 2/3 and 1/3, GetPredict goes on
// with them, and KillWeaks succeeds without removing a neuron.
TEST_F(OutputTest, ZeroHitsKeepTheWeightsInsteadOfNaN) {
  Create(a_, 1, 0.5, 0.5);
  Train(a_, {0.0});
  Train(a_, {0.0});
  Train(a_, {30.0});
  ASSERT_EQ(CW(a_), KOVA_OK);
  EXPECT_EQ(WReset(a_), KOVA_OK);
  EXPECT_EQ(GetA(a_, 0), 0);
  EXPECT_EQ(Getw(a_, 0), 2.0 / 3.0);  // WReset leaves weights
  EXPECT_EQ(CW(a_), KOVA_BAD_ARGUMENT);
  EXPECT_EQ(Getw(a_, 0), 2.0 / 3.0);
  EXPECT_EQ(Getw(a_, 1), 1.0 / 3.0);
  const double x[1] = {0.0};
  EXPECT_FALSE(std::isnan(GetPredict(a_, x, 0)));
  EXPECT_EQ(KillWeaks(a_), KOVA_OK);
  EXPECT_EQ(SizeOfNet(a_), 2);
}

TEST_F(OutputTest, AEqualGivesEveryNeuronTheSameShare) {
  Create(a_, 1, 0.5, 0.5);
  for (double x : {0.0, 0.0, 0.0, 50.0, 100.0}) Train(a_, {x});
  EXPECT_EQ(AEqual(a_), KOVA_OK);
  EXPECT_EQ(Getw(a_, 0), 0.0);  // weights wait for CW
  EXPECT_EQ(CW(a_), KOVA_OK);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Getw(a_, i), 1.0 / 3.0);
}

// Another order of the factors could round differently and break the exact comparison.
TEST_F(OutputTest, DetIsTheProductOfWidthsInIndexOrder) {
  Create(a_, 1, 0.5, 1.0);
  for (double x : {0.0, 1.0, 2.5}) Train(a_, {x});
  const double s0 = GetSigma2(a_, 0), s1 = GetSigma2(a_, 1),
               s2 = GetSigma2(a_, 2);
  EXPECT_EQ(s0, 50.0);
  EXPECT_EQ(GetDet(a_), 1.0 * s0 * s1 * s2);
}

// At threshold 1.0 the repeated input grows a second neuron on the same centre, and Shrink leaves
// both widths 0. The exponent at the centre would be 0/0; the activation there has to be 1, so the
// weights 0.5 + 0.5 give 1.
TEST_F(OutputTest, ZeroWidthTwinIsASpikeNotANaN) {
  Create(a_, 1, 0.5, 1.0);
  Train(a_, {2.0});
  Train(a_, {2.0});
  Shrink(a_);
  ASSERT_EQ(GetSigma2(a_, 0), 0.0);
  ASSERT_EQ(GetSigma2(a_, 1), 0.0);
  EXPECT_EQ(GetGaussian(a_, 0, 1), 1.0);
  const double centre[1] = {2.0}, beside[1] = {2.5};
  EXPECT_EQ(GetPredict(a_, centre, 0), 1.0);
  EXPECT_EQ(GetPredict(a_, beside, 0), 0.0);
}

TEST_F(OutputTest, PredictRefusesANullVectorAndAcceptsNonFinite) {
  Create(a_, 1, 0.5, 0.5);
  Train(a_, {1.0});
  EXPECT_EQ(GetPredict(a_, nullptr, 0), KOVA_BAD_ARGUMENT);
  EXPECT_EQ(GetXElement(a_, 0), 1.0);
  EXPECT_EQ(Getw(a_, 0), 0.0);  // the refused call did not run CW
  // The squared distance is infinite and exp(-inf) is 0, whereas a NaN carries through to the
  // answer. Neither changes the neuron.
  const double inf[1] = {kInf};
  EXPECT_EQ(GetPredict(a_, inf, 0), 0.0);
  const double nan[1] = {kNaN};
  EXPECT_TRUE(std::isnan(GetPredict(a_, nan, 0)));
  EXPECT_EQ(GetMuElement(a_, 0, 0), 1.0);
  EXPECT_EQ(GetSigma2(a_, 0), 50.0);
}

// GetLogPredict on the networks whose outputs are edge cases: what it writes
// (or its code and that nothing is written) and what GetPredict says there.
// Each network of one input is trained on `centres` in order (Threshold 1.0:
// each grows a neuron), with CW after the first when asked, then WReset or
// Shrink when asked.
enum class Then { kNothing, kCwFirstThenReset, kReset, kShrink };

// One row of the table. When code is not KOVA_OK, log is ignored and the output must stay
// unwritten.
struct LogCase {
  const char* what;
  std::vector<double> centres;
  Then then;
  double x;
  int code;
  double log;  // bit for bit, when code is KOVA_OK
  double plain;
};

// This is -1e6: its exp underflows to 0, yet the logarithm is an ordinary double.
const double kFarExponent = -0.5 * (1e4 * 1e4) / 50.0;
// The points are 2e150 apart and the square, 4e300, still fits a double. At 1e300 the square
// overflows, hence -inf in that row.
const double kHugeExponent = -0.5 * (2e150 * 2e150) / 50.0;

// In the two reset rows, CW after the first neuron gives it weight 1 and the later neuron keeps 0,
// so the output at 0.0 is 1 and its log 0. Without CW both weights are still 0 and the log is
// -inf.
const LogCase kLogCases[] = {
    {"no neurons", {}, Then::kNothing, 1.0, KOVA_NO_NEURONS, 0.0, -1.0},
    {"one neuron at its centre, weight 1",
     {3.0},
     Then::kNothing,
     3.0,
     KOVA_OK,
     0.0,
     1.0},
    {"one neuron, every activation underflows",
     {0.0},
     Then::kNothing,
     1e4,
     KOVA_OK,
     kFarExponent,
     0.0},
    {"huge coordinates",
     {1e150},
     Then::kNothing,
     -1e150,
     KOVA_OK,
     kHugeExponent,
     0.0},
    {"squared distance beyond the doubles",
     {1e300},
     Then::kNothing,
     -1e300,
     KOVA_OK,
     -kInf,
     0.0},
    {"hit reset before any weight was set: every weight 0",
     {0.0, 9.0},
     Then::kReset,
     0.0,
     KOVA_OK,
     -kInf,
     0.0},
    {"hit reset after the weights were set: they stay",
     {0.0, 9.0},
     Then::kCwFirstThenReset,
     0.0,
     KOVA_OK,
     0.0,
     1.0},
    {"zero-width twins at their centre",
     {2.0, 2.0},
     Then::kShrink,
     2.0,
     KOVA_OK,
     0.0,
     1.0},
    {"zero-width twins beside their centre",
     {2.0, 2.0},
     Then::kShrink,
     2.5,
     KOVA_OK,
     -kInf,
     0.0},
    {"infinite coordinate", {1.0}, Then::kNothing, kInf, KOVA_OK, -kInf, 0.0},
    {"NaN coordinate", {1.0}, Then::kNothing, kNaN, KOVA_OK, kNaN, kNaN},
};

// NaNs can differ in sign and payload, so their bits are not compared.
bool SameOrBothNaN(double a, double b) {
  return SameBits(a, b) || (std::isnan(a) && std::isnan(b));
}

TEST_F(OutputTest, LogPredictEdgeCases) {
  for (const LogCase& c : kLogCases) {
    SCOPED_TRACE(c.what);
    Create(a_, 1, 0.5, 1.0);
    for (std::size_t i = 0; i < c.centres.size(); ++i) {
      Train(a_, {c.centres[i]}, static_cast<int>(i) + 1);
      if (i == 0 && c.then == Then::kCwFirstThenReset) CW(a_);
    }
    if (c.then == Then::kReset || c.then == Then::kCwFirstThenReset) {
      WReset(a_);
    }
    if (c.then == Then::kShrink) Shrink(a_);
    const double untouched = 12345.5;
    double log = untouched;
    // Rows without CW need this call to refresh the weights itself: a single neuron at its centre
    // would otherwise have weight 0 and give -inf instead of 0.
    EXPECT_EQ(GetLogPredict(a_, &c.x, &log), c.code);
    EXPECT_TRUE(SameBits(GetXElement(a_, 0), c.x)) << "x staged";
    EXPECT_TRUE(SameOrBothNaN(log, c.code == KOVA_OK ? c.log : untouched))
        << log;
    const double plain = GetPredict(a_, &c.x, 0);
    EXPECT_TRUE(SameOrBothNaN(plain, c.plain)) << plain;
    // A key can hold several networks, so this row's must go before the next Create. The framework
    // calls TearDown again after the body.
    TearDown();
  }
}

TEST_F(OutputTest, LogPredictRefusesNullPointersAndUnknownKeys) {
  Create(a_, 1, 0.5, 0.5);
  Train(a_, {1.0});
  const double x[1] = {4.0};
  double log = 7.0;
  EXPECT_EQ(GetLogPredict(b_, x, &log), KOVA_UNKNOWN_KEY);
  // The key is checked before the pointers.
  EXPECT_EQ(GetLogPredict(b_, nullptr, nullptr), KOVA_UNKNOWN_KEY);
  EXPECT_EQ(GetLogPredict(a_, nullptr, &log), KOVA_BAD_ARGUMENT);
  EXPECT_EQ(GetLogPredict(a_, x, nullptr), KOVA_BAD_ARGUMENT);
  EXPECT_EQ(log, 7.0);
  EXPECT_EQ(GetXElement(a_, 0), 1.0);  // nothing staged
  EXPECT_EQ(Getw(a_, 0), 0.0);         // nor the weights set
}

}  // namespace

// GetPredict recomputes the weights only when something changed the hit
// counts or the neurons since it last did: after each such change the
// weights must be the new shares again.
TEST_F(OutputTest, WeightsFollowEveryChangeOfHitsOrNeurons) {
  // A plain function pointer takes only lambdas without captures, so the key comes in as an
  // argument.
  struct Change {
    const char* name;
    void (*apply)(const char* key);
  };
  const Change changes[] = {
      {"absorbed input", [](const char* k) { Train(k, {0.0}); }},
      {"grown neuron", [](const char* k) { Train(k, {60.0}); }},
      {"batch of two rows",
       [](const char* k) {
         // 20.0 hits an existing neuron and 80.0 grows one: hits 3, 1, 2 become 3, 2, 2, 1.
         const double rows[2] = {20.0, 80.0};
         const int times[2] = {5, 6};
         TrainNetMany(k, rows, 2, nullptr, times, nullptr);
       }},
      {"WReset, then a hit",
       [](const char* k) {
         // The hit is needed because with all counts at 0 the old weights would stay.
         WReset(k);
         Train(k, {40.0});
       }},
      {"AEqual", [](const char* k) { AEqual(k); }},
      {"first neuron deleted", [](const char* k) { DeleteNeuron(k, 0); }},
      {"old neurons killed", [](const char* k) { KillOlds(k, 1002); }},
      {"weak neurons killed", [](const char* k) { KillWeaks(k); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.name);
    // The base network has hits 3, 1 and 2 at 0, 20 and 40, thus weights 1/2, 1/6 and 1/3; only
    // the middle one is below 0.2.
    Create(a_, 1, 0.5, 0.5, 0.2);
    for (double x : {0.0, 0.0, 0.0}) Train(a_, {x}, 1);
    Train(a_, {20.0}, 2);
    for (double x : {40.0, 40.0}) Train(a_, {x}, 3);
    const double x[1] = {10.0};
    // Brings the weights up to date before the change; without this call the next one would
    // recompute them anyway and a missed change would not show.
    GetPredict(a_, x, 0);
    change.apply(a_);
    GetPredict(a_, x, 0);
    double sum = 0.0;
    for (int i = 0; i < SizeOfNet(a_); ++i) sum += GetA(a_, i);
    ASSERT_GT(sum, 0.0);
    for (int i = 0; i < SizeOfNet(a_); ++i) {
      EXPECT_EQ(Getw(a_, i), GetA(a_, i) / sum) << "neuron " << i;
    }
    DestroyNet(a_);
  }
}
