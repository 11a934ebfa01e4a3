// Runs long random sequences of every entry point against the library and
// against the literal reference, and requires the same bits from both: every
// result, now and then the whole observable state, and the snapshots of
// networks saved and restored in both.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "bits.h"
#include "kova.h"
#include "reference/reference.h"
#include "reference/snapshot_format.h"

// The reference's records are sized by its own copy of the header's limits.
static_assert(reference::MaxInputs == KOVA_MAX_INPUTS);
static_assert(reference::InitialSigma2 == KOVA_INITIAL_SIGMA2);

namespace {

std::string Show(double v) {
  std::ostringstream s;
  s.precision(17);
  s << v << " (0x" << std::hex << Bits(v) << ")";
  return s.str();
}
std::string Show(int v) { return std::to_string(v); }
std::string Show(bool v) { return v ? "true" : "false"; }
std::string Show(const char* p) {
  std::ostringstream s;
  s << static_cast<const void*>(p);
  return s.str();
}

bool Same(double a, double b) { return SameBits(a, b); }
bool Same(int a, int b) { return a == b; }
bool Same(const char* a, const char* b) { return a == b; }
bool Same(bool a, bool b) { return a == b; }

// Calls an entry point of both implementations with the same arguments.
#define BOTH(f, ...) Check(#f, ::f(__VA_ARGS__), reference::f(__VA_ARGS__))

void Clear() {
  for (int n = GetNetsNumber(); n > 0; --n) DestroyNet(NetName(0));
  for (int n = reference::GetNetsNumber(); n > 0; --n) {
    reference::DestroyNet(reference::NetName(0));
  }
}

template <typename T>
T Pick(std::mt19937_64& rng, std::initializer_list<T> values) {
  std::uniform_int_distribution<std::size_t> index(0, values.size() - 1);
  return values.begin()[index(rng)];
}

// Compares the two implementations call by call and keeps the first
// difference.
class Comparison {
 public:
  template <typename T>
  void Check(const char* name, T engine, T reference) {
    if (!failure_.empty() || Same(engine, reference)) return;
    failure_ = "step " + std::to_string(step_) + ": " + name + " " + args_ +
               ": engine " + Show(engine) + ", reference " + Show(reference);
  }

  // Everything a host can read back: the registry and every network a key
  // of the pool (or the null key) resolves to.
  void CompareState(const std::vector<const char*>& keys) {
    args_ = "(state)";
    Check("GetNetsNumber", ::GetNetsNumber(), reference::GetNetsNumber());
    for (int index = -1; index <= GetNetsNumber(); ++index) {
      BOTH(NetName, index);
    }
    for (const char* key : keys) CompareNet(key);
    CompareNet(nullptr);
  }

  // Both implementations' snapshots of key's network, which must be the same
  // bytes; returns the library's (empty for an unregistered key).
  std::vector<char> CompareSaved(const char* key) {
    const int size = ::SaveNet(key, nullptr, 0);
    Check("SaveNet", size, reference::SaveNet(key, nullptr, 0));
    if (size <= 0) return {};
    std::vector<char> engine(static_cast<std::size_t>(size));
    std::vector<char> literal(engine.size());
    BOTH(SaveNet, key, engine.data(), size);
    reference::SaveNet(key, literal.data(), size);
    Check("SaveNet bytes equal", engine == literal, true);
    return engine;
  }

  const std::string& Failure() const { return failure_; }
  void Describe(int step, std::string args) {
    step_ = step;
    args_ = std::move(args);
  }
  void Annotate(const std::string& more) { args_ += more; }

 private:
  void CompareNet(const char* key) {
    BOTH(SizeOfNet, key);
    BOTH(GetInputVectorSize, key);
    BOTH(GetDet, key);
    BOTH(GetOut, key);
    const int size = SizeOfNet(key);
    const int inputs = GetInputVectorSize(key);
    for (int k = -1; k <= inputs; ++k) BOTH(GetXElement, key, k);
    for (int i = 0; i < size; ++i) {
      BOTH(GetSigma2, key, i);
      BOTH(GetA, key, i);
      BOTH(Getw, key, i);
      for (int k = 0; k < inputs; ++k) BOTH(GetMuElement, key, i, k);
    }
  }

  std::string args_;
  std::string failure_;
  int step_ = 0;
};

// How a sequence spends its calls: up to how many networks and neurons, and
// how often it creates, destroys and prunes.
struct Profile {
  const char* name;
  int maxNets;
  int maxNeurons;
  int createWeight, destroyWeight, pruneWeight, saveWeight;
  // Whether a restored network replaces the one saved, rather than going to
  // another key.
  bool restoreInPlace;
};

// Many small networks that come and go, and keys shared between them.
constexpr Profile kChurn = {"churn", 8, 120, 3, 2, 2, 2, false};
// Few networks that grow to hundreds of neurons: many groups, chunks of the
// output and pairs of the nearest-centre scan; they stay few and large.
constexpr Profile kGrowth = {"growth", 2, 700, 0, 0, 0, 1, true};

// One random sequence. Keys come from a small pool, so that networks share
// keys and calls hit unregistered ones; "z" is never registered.
class Sequence {
 public:
  Sequence(uint64_t seed, const Profile& profile)
      : rng_(seed), profile_(profile) {}

  // Runs `steps` calls; returns the first difference found, or "".
  std::string Run(int steps) {
    for (int n = 0; n < 2; ++n) Create();
    for (step_ = 0; step_ < steps && compare_.Failure().empty(); ++step_) {
      Step();
      if (step_ % 16 == 0) CompareState();
    }
    CompareState();
    return compare_.Failure();
  }

 private:
  template <typename T>
  void Check(const char* name, T engine, T reference) {
    compare_.Check(name, engine, reference);
  }
  void CompareState() {
    compare_.CompareState({keys_[0], keys_[1], keys_[2], keys_[3]});
  }
  void Describe(std::string args) { compare_.Describe(step_, std::move(args)); }

  enum class Op {
    kCreate,
    kDestroy,
    kTrain,
    kPredict,
    kOut,
    kGaussian,
    kShrink,
    kCW,
    kWReset,
    kAEqual,
    kDet,
    kKillWeaks,
    kKillOlds,
    kDelete,
    kInspect,
    kLookup,
    kSaveLoad
  };

  Op PickOp() {
    const std::pair<Op, int> weights[] = {
        {Op::kCreate, profile_.createWeight},
        {Op::kDestroy, profile_.destroyWeight},
        {Op::kTrain, 40},
        {Op::kPredict, 12},
        {Op::kOut, 3},
        {Op::kGaussian, 5},
        {Op::kShrink, 3},
        {Op::kCW, 3},
        {Op::kWReset, 1},
        {Op::kAEqual, 1},
        {Op::kDet, 1},
        {Op::kKillWeaks, profile_.pruneWeight},
        {Op::kKillOlds, profile_.pruneWeight},
        {Op::kDelete, 3},
        {Op::kInspect, 6},
        {Op::kLookup, 3},
        {Op::kSaveLoad, profile_.saveWeight}};
    int total = 0;
    for (const auto& w : weights) total += w.second;
    int r = std::uniform_int_distribution<int>(0, total - 1)(rng_);
    for (const auto& w : weights) {
      if (r < w.second) return w.first;
      r -= w.second;
    }
    return Op::kTrain;
  }

  int Uniform(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  const char* Key() {
    if (Chance(0.05)) return unregistered_;
    if (Chance(0.08)) return nullptr;
    return keys_[Uniform(0, profile_.maxNets > 2 ? 3 : 1)];
  }

  // A neuron index: mostly valid, sometimes just outside.
  int NeuronIndex(const char* key) {
    const int size = SizeOfNet(key);
    if (size > 0 && Chance(0.9)) return Uniform(0, size - 1);
    return Pick(rng_, {-1, size, size + 1, INT_MIN, INT_MAX});
  }

  int Time() {
    if (Chance(0.03)) return Pick(rng_, {INT_MAX, INT_MIN, -5, 0});
    clock_ += Uniform(0, 3);
    return clock_;
  }

  double Scale() {
    if (Chance(0.01)) return 1e160;  // squared distances overflow
    return Pick(rng_, {1.0, 1.0, 0.1, 10.0, 1000.0, 1e-5});
  }

  // An input for key's network: a copy of a centre, exact or a few units in
  // the last place off (near ties), points of a half-integer lattice (twins,
  // and inputs halfway between centres: exact ties) or random points, at one
  // of several scales.
  std::array<double, KOVA_MAX_INPUTS> Vector(const char* key) {
    std::array<double, KOVA_MAX_INPUTS> x{};
    const double scale = Scale();
    const int size = SizeOfNet(key);
    const int style = Uniform(0, 9);
    if (style < 3 && size > 0) {
      const int i = Uniform(0, size - 1);
      for (int k = 0; k < GetInputVectorSize(key); ++k) {
        x[k] = GetMuElement(key, i, k);
      }
      const int k = Uniform(0, GetInputVectorSize(key) - 1);
      for (int ulps = Uniform(-3, 3); ulps != 0; ulps += ulps > 0 ? -1 : 1) {
        x[k] = std::nextafter(x[k], ulps > 0 ? kInf : -kInf);
      }
      if (style == 2) x[k] += 1e-3 * scale * Uniform(-2, 2);
    } else if (style < 6) {
      for (double& v : x) v = scale * 0.5 * Uniform(-4, 4);
    } else {
      std::uniform_real_distribution<double> u(-1.0, 1.0);
      for (double& v : x) v = scale * u(rng_);
    }
    return x;
  }

  // Both implementations write the same snapshot, and both restore the
  // library's, in place of the network saved or under another key of the
  // pool, making room first when the sequence holds as many networks as it
  // may.
  void SaveAndLoad(const char* key) {
    const std::vector<char> saved = compare_.CompareSaved(key);
    if (saved.empty()) return;
    const int pool = profile_.maxNets > 2 ? 4 : 2;
    const char* to = profile_.restoreInPlace
                         ? key
                         : keys_[(KeyIndex(key) + Uniform(1, pool - 1)) % pool];
    compare_.Annotate(" to " + Show(to));
    if (profile_.restoreInPlace || GetNetsNumber() >= profile_.maxNets)
      BOTH(DestroyNet, to);
    BOTH(LoadNet, to, saved.data(), static_cast<int>(saved.size()));
  }

  int KeyIndex(const char* key) const {
    for (int i = 0; i < 4; ++i) {
      if (key == keys_[i]) return i;
    }
    return 0;
  }

  void Poison(std::array<double, KOVA_MAX_INPUTS>& x, const char* key) {
    const int inputs = GetInputVectorSize(key);
    if (inputs <= 0 || !Chance(0.15)) return;
    x[Uniform(0, inputs - 1)] = Pick(rng_, {kNaN, kInf, -kInf});
  }

  void Create() {
    const char* key =
        Chance(0.1) ? nullptr : keys_[Uniform(0, profile_.maxNets > 2 ? 3 : 1)];
    const int inputs =
        Chance(0.04) ? Pick(rng_, {0, -1, KOVA_MAX_INPUTS + 1})
                     : Pick(rng_, {1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 40, 100});
    const double overlap =
        Chance(0.04) ? Pick(rng_, {0.0, 1.0, -0.5, 1.5, kNaN, kInf})
                     : Pick(rng_, {0.5, 0.1, 0.3, 0.9, 0.999, 1e-300});
    const double threshold =
        Chance(0.02) ? kNaN
                     : Pick(rng_, {0.5, 0.9, 0.99, 0.3, 0.999999, 1.0, 2.0, 0.0,
                                   -1.0, 1e-310, 4.9e-324, kInf});
    const double weak =
        Chance(0.02)
            ? kNaN
            : Pick(rng_, {0.0, 0.0, 0.01, 0.05, 0.2, 0.5, -kInf, kInf});
    const int age = Pick(rng_, {5, 50, 1000, INT_MAX, INT_MIN, 0, -3});
    Describe("(" + Show(key) + ", " + std::to_string(inputs) + ", " +
             Show(overlap) + ", " + Show(threshold) + ", " + Show(weak) + ", " +
             std::to_string(age) + ")");
    BOTH(CreateNet, key, inputs, overlap, threshold, weak, age);
  }

  void Step() {
    const char* key = Key();
    Describe("(" + Show(key) + ")");
    switch (PickOp()) {
      case Op::kCreate:
        if (GetNetsNumber() < profile_.maxNets) {
          Create();
          break;
        }
        [[fallthrough]];
      case Op::kDestroy:
        BOTH(DestroyNet, key);
        break;
      case Op::kTrain: {
        if (SizeOfNet(key) >= profile_.maxNeurons) {
          BOTH(DeleteNeuron, key, NeuronIndex(key));
        }
        auto x = Vector(key);
        if (Chance(0.05)) Poison(x, key);
        const int value = Uniform(-100, 100);
        const int t = Time();
        compare_.Annotate(" x0=" + Show(x[0]) + " t=" + std::to_string(t));
        if (Chance(0.02)) {
          BOTH(TrainNet, key, nullptr, value, t);
        } else {
          BOTH(TrainNet, key, x.data(), value, t);
        }
        break;
      }
      case Op::kPredict: {
        auto x = Vector(key);
        Poison(x, key);
        compare_.Annotate(" x0=" + Show(x[0]));
        if (Chance(0.02)) {
          BOTH(GetPredict, key, nullptr, 0);
        } else {
          BOTH(GetPredict, key, x.data(), Uniform(-5, 5));
        }
        break;
      }
      case Op::kOut:
        BOTH(GetOut, key);
        break;
      case Op::kGaussian: {
        const int i = NeuronIndex(key), j = NeuronIndex(key);
        compare_.Annotate(" i=" + std::to_string(i) +
                          " j=" + std::to_string(j));
        BOTH(GetGaussian, key, i, j);
        break;
      }
      case Op::kShrink:
        BOTH(Shrink, key);
        break;
      case Op::kCW:
        BOTH(CW, key);
        break;
      case Op::kWReset:
        BOTH(WReset, key);
        break;
      case Op::kAEqual:
        BOTH(AEqual, key);
        break;
      case Op::kDet:
        BOTH(GetDet, key);
        break;
      case Op::kKillWeaks:
        BOTH(KillWeaks, key);
        break;
      case Op::kKillOlds: {
        const int now = Chance(0.1) ? Pick(rng_, {0, -1, INT_MAX, INT_MIN})
                                    : clock_ - Uniform(0, 60);
        compare_.Annotate(" now=" + std::to_string(now));
        BOTH(KillOlds, key, now);
        break;
      }
      case Op::kDelete: {
        const int i = NeuronIndex(key);
        compare_.Annotate(" i=" + std::to_string(i));
        BOTH(DeleteNeuron, key, i);
        break;
      }
      case Op::kInspect: {
        const int i = NeuronIndex(key);
        const int k = Uniform(-1, GetInputVectorSize(key) + 1);
        compare_.Annotate(" i=" + std::to_string(i) +
                          " k=" + std::to_string(k));
        BOTH(GetSigma2, key, i);
        BOTH(GetA, key, i);
        BOTH(Getw, key, i);
        BOTH(GetMuElement, key, i, k);
        BOTH(GetXElement, key, k);
        BOTH(SizeOfNet, key);
        BOTH(GetInputVectorSize, key);
        break;
      }
      case Op::kLookup: {
        const int index = Uniform(-1, GetNetsNumber());
        BOTH(NetNumber, key);
        BOTH(NetName, index);
        Check("GetNetsNumber", ::GetNetsNumber(), reference::GetNetsNumber());
        break;
      }
      case Op::kSaveLoad:
        SaveAndLoad(key);
        break;
    }
  }

  std::mt19937_64 rng_;
  const Profile& profile_;
  Comparison compare_;
  char keyText_[5][2] = {"a", "b", "c", "d", "z"};
  char* keys_[4] = {keyText_[0], keyText_[1], keyText_[2], keyText_[3]};
  char* unregistered_ = keyText_[4];
  int step_ = 0;
  int clock_ = 1;
};

class DifferentialTest : public ::testing::TestWithParam<uint64_t> {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }
};

TEST_P(DifferentialTest, ManySmallNetworksGiveTheSameBits) {
  Sequence sequence(GetParam(), kChurn);
  EXPECT_EQ(sequence.Run(3000), "") << "seed " << GetParam();
}

TEST_P(DifferentialTest, GrowingNetworksGiveTheSameBits) {
  Sequence sequence(GetParam(), kGrowth);
  EXPECT_EQ(sequence.Run(2000), "") << "seed " << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Seeds, DifferentialTest,
                         ::testing::Range<uint64_t>(1, 17));

// Trains both implementations on the same inputs and compares every result
// and then the whole state.
class ScenarioTest : public ::testing::Test {
 protected:
  void SetUp() override { Clear(); }
  void TearDown() override { Clear(); }

  void Create(int inputSize, double overlap, double threshold) {
    compare_.Check(
        "CreateNet", ::CreateNet(key_, inputSize, overlap, threshold, 0.0, 100),
        reference::CreateNet(key_, inputSize, overlap, threshold, 0.0, 100));
  }
  double Train(std::vector<double> x) {
    compare_.Describe(step_++, "x0=" + Show(x[0]));
    const double got = ::TrainNet(key_, x.data(), 0, step_);
    compare_.Check("TrainNet", got,
                   reference::TrainNet(key_, x.data(), 0, step_));
    return got;
  }
  std::string Failure() {
    compare_.CompareState({key_});
    return compare_.Failure();
  }

  char key_[2] = "n";
  Comparison compare_;
  int step_ = 0;
};

// Six neurons on the axes, all of width 50 and at the same distance from the
// origin: every input at the origin is an exact six-way tie, and inputs a
// little off it are near ties, some closer than the winner search's margin
// and some farther.
TEST_F(ScenarioTest, TiesAndNearTiesGoToTheSameNeuron) {
  Create(3, 0.5, 0.2);
  for (int k = 0; k < 3; ++k) {
    for (double side : {10.0, -10.0}) {
      std::vector<double> x(3, 0.0);
      x[k] = side;
      Train(x);
    }
  }
  ASSERT_EQ(SizeOfNet(key_), 6);
  Train({0.0, 0.0, 0.0});
  EXPECT_EQ(GetA(key_, 0), 2);
  for (double offset : {1e-17, 1e-15, 1e-12, 1e-10, 1e-9, 1e-8, 1e-6}) {
    for (int k = 0; k < 3; ++k) {
      for (double sign : {1.0, -1.0}) {
        std::vector<double> x(3, 0.0);
        x[k] = sign * offset;
        Train(x);
      }
    }
  }
  EXPECT_EQ(SizeOfNet(key_), 6);
  EXPECT_EQ(Failure(), "");
}

// With a Threshold below the smallest normal double, activations far below
// it still win: the search then evaluates them all.
TEST_F(ScenarioTest, TinyActivationsWinOverATinyThreshold) {
  Create(1, 0.5, 4.9e-324);
  Train({0.0});
  for (double x : {170.0, 265.0, 270.0, 272.0, 280.0, 1e6}) Train({x});
  EXPECT_EQ(GetA(key_, 0), 5);  // 170 to 272 are absorbed
  EXPECT_EQ(Failure(), "");
}

}  // namespace
