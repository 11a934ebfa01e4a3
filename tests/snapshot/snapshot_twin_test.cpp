// A network restored from a snapshot is the original's twin: long random
// sequences of every entry point, with the network saved and restored under
// another key at random points, give the twin and the original the same
// results bit for bit, and the same snapshot after every call.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "bits.h"
#include "kova.h"
#include "observed_state.h"

namespace {

struct Setup {
  int inputSize;
  double overlap, threshold, weakLimit;
  int maxAge;
};

class Twins {
 public:
  Twins(uint64_t seed, const Setup& setup) : rng_(seed), setup_(setup) {}

  // Runs `steps` calls on both networks; returns the first difference, or "".
  std::string Run(int steps) {
    CreateNet(original_, setup_.inputSize, setup_.overlap, setup_.threshold,
              setup_.weakLimit, setup_.maxAge);
    Restore(true);
    for (int step = 0; step < steps; ++step) {
      if (Chance(0.03)) Restore(Chance(0.5));
      const std::string failure = Step();
      if (!failure.empty())
        return "step " + std::to_string(step) + ": " + failure;
      if (observed::Save(original_) != observed::Save(twin_)) {
        return "step " + std::to_string(step) + ": the snapshots differ";
      }
    }
    return "";
  }

 private:
  // What one step passes; each call reads the arguments it takes.
  struct Args {
    const double* x;
    int i, j, k, now, value, t;
  };
  struct Call {
    const char* name;
    double (*run)(const char* key, const Args& a);
  };
  // TrainNet comes first: Step keeps the networks small before it.
  static constexpr Call kCalls[] = {
      {"TrainNet",
       [](const char* key, const Args& a) -> double {
         return TrainNet(key, a.x, a.value, a.t);
       }},
      {"GetPredict",
       [](const char* key, const Args& a) -> double {
         return GetPredict(key, a.x, 0);
       }},
      {"GetOut",
       [](const char* key, const Args&) -> double { return GetOut(key); }},
      {"GetGaussian",
       [](const char* key, const Args& a) -> double {
         return GetGaussian(key, a.i, a.j);
       }},
      {"Shrink",
       [](const char* key, const Args&) -> double { return Shrink(key); }},
      {"CW", [](const char* key, const Args&) -> double { return CW(key); }},
      {"WReset",
       [](const char* key, const Args&) -> double { return WReset(key); }},
      {"AEqual",
       [](const char* key, const Args&) -> double { return AEqual(key); }},
      {"GetDet",
       [](const char* key, const Args&) -> double { return GetDet(key); }},
      {"KillWeaks",
       [](const char* key, const Args&) -> double { return KillWeaks(key); }},
      {"KillOlds",
       [](const char* key, const Args& a) -> double {
         return KillOlds(key, a.now);
       }},
      {"DeleteNeuron",
       [](const char* key, const Args& a) -> double {
         return DeleteNeuron(key, a.i);
       }},
      {"GetSigma2",
       [](const char* key, const Args& a) -> double {
         return GetSigma2(key, a.i);
       }},
      {"GetMuElement",
       [](const char* key, const Args& a) -> double {
         return GetMuElement(key, a.i, a.k);
       }},
      {"GetXElement",
       [](const char* key, const Args& a) -> double {
         return GetXElement(key, a.k);
       }},
      {"GetA",
       [](const char* key, const Args& a) -> double { return GetA(key, a.i); }},
      {"Getw",
       [](const char* key, const Args& a) -> double { return Getw(key, a.i); }},
      {"SizeOfNet",
       [](const char* key, const Args&) -> double { return SizeOfNet(key); }},
  };
  static constexpr int kCallCount = sizeof(kCalls) / sizeof(kCalls[0]);

  int Uniform(int lo, int hi) {
    return std::uniform_int_distribution<int>(lo, hi)(rng_);
  }
  bool Chance(double p) { return std::bernoulli_distribution(p)(rng_); }

  // The twin is made again from the original's snapshot, or the original
  // from the twin's: either way each stays under its own key.
  void Restore(bool forward) {
    char* from = forward ? original_ : twin_;
    char* to = forward ? twin_ : original_;
    const std::vector<char> bytes = observed::Save(from);
    DestroyNet(to);
    LoadNet(to, bytes.data(), static_cast<int>(bytes.size()));
  }

  // Inputs on a coarse lattice (repeats, ties, twins of centres), copies of
  // centres, random points, and now and then a non-finite coordinate.
  std::array<double, KOVA_MAX_INPUTS> Vector() {
    std::array<double, KOVA_MAX_INPUTS> x{};
    const int size = SizeOfNet(original_);
    const int style = Uniform(0, 5);
    if (style == 0 && size > 0) {
      const int i = Uniform(0, size - 1);
      for (int k = 0; k < setup_.inputSize; ++k) {
        x[k] = GetMuElement(original_, i, k);
      }
    } else if (style < 4) {
      for (double& v : x) v = Uniform(-4, 4) * 1.5;
    } else {
      std::uniform_real_distribution<double> u(-6.0, 6.0);
      for (double& v : x) v = u(rng_);
    }
    if (Chance(0.03))
      x[Uniform(0, setup_.inputSize - 1)] = Chance(0.5) ? kNaN : kInf;
    return x;
  }

  int Index() {
    const int size = SizeOfNet(original_);
    return size > 0 && Chance(0.9) ? Uniform(0, size - 1) : Uniform(-1, size);
  }

  // One call with the same arguments on both networks.
  std::string Step() {
    const int op = Uniform(0, kCallCount - 1);
    const auto x = Vector();
    Args args{x.data(), Index(), Index(), Uniform(-1, setup_.inputSize),
              0,        0,       0};
    clock_ += Uniform(0, 2);
    args.now = clock_ - Uniform(0, 30);
    args.value = Uniform(-50, 50);
    args.t = clock_;
    // Training grows the networks; deleting now and then keeps them small.
    if (op == 0 && SizeOfNet(original_) > 150) {
      DeleteNeuron(original_, 0);
      DeleteNeuron(twin_, 0);
    }
    const double a = kCalls[op].run(original_, args);
    const double b = kCalls[op].run(twin_, args);
    if (SameBits(a, b)) return "";
    return std::string(kCalls[op].name) + ": " + std::to_string(a) + " vs " +
           std::to_string(b);
  }

  std::mt19937_64 rng_;
  Setup setup_;
  char original_[2] = "o";
  char twin_[2] = "t";
  int clock_ = 1;
};

struct TwinCase {
  uint64_t seed;
  Setup setup;
};

class SnapshotTwinTest : public ::testing::TestWithParam<TwinCase> {
 protected:
  void TearDown() override {
    while (GetNetsNumber() > 0) DestroyNet(NetName(0));
  }
};

TEST_P(SnapshotTwinTest, TwinAnswersEveryCallAsTheOriginal) {
  Twins twins(GetParam().seed, GetParam().setup);
  EXPECT_EQ(twins.Run(1500), "") << "seed " << GetParam().seed;
}

// Input sizes across the storage's groups, thresholds that absorb, always
// grow (twins of width 0) or never grow, ages that prune and ones that wrap.
INSTANTIATE_TEST_SUITE_P(
    Setups, SnapshotTwinTest,
    ::testing::Values(TwinCase{1, {1, 0.5, 0.6, 0.05, 20}},
                      TwinCase{2, {3, 0.3, 0.9, 0.02, 40}},
                      TwinCase{3, {5, 0.9, 1.0, 0.0, INT_MAX}},
                      TwinCase{4, {17, 0.5, 0.2, 0.1, 10}},
                      TwinCase{5, {40, 0.1, 0.5, -kInf, 100}},
                      TwinCase{6, {100, 0.5, 0.99, 0.01, 30}},
                      TwinCase{7, {2, 1e-300, 4.9e-324, 0.0, 5}},
                      TwinCase{8, {4, 0.999, 0.0, 0.5, -3}}));

}  // namespace
