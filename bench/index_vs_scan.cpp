// Times the network's calls with the spatial index forced off, forced on and
// left to choose, on the same networks: the index's rows of
// docs/performance.md. The networks are grown on [0, 100]^d (Overlap 0.5,
// Threshold 0.999) with the index on, then copied through snapshots into a
// network of each mode. The calls timed, as the entry points make them:
//   train_absorbed  Train of a point just off a centre
//   train_grown     Train of a point that grows a neuron, then the removal of
//                   that neuron (the last) to keep the size
//   predict         CW, staging and Out at a uniform random point
//   predict_shrunk  the same after a Shrink
//   log_predict     CW, staging and LogOut at a uniform random point
//   log_predict_shrunk  the same after a Shrink
//   shrink          Shrink
#include <benchmark/benchmark.h>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "index/index_choice.h"
#include "net/net.h"
#include "snapshot/snapshot.h"

namespace {

using kova::IndexMode;
using kova::Net;

constexpr double kSide = 100.0;
constexpr int kInputs = 64;
constexpr int kClusters = 500;

struct Case {
  const char* name;
  int d;
  int n;
  bool clustered;
};

const Case kCases[] = {
    {"d2_uniform_100000", 2, 100000, false},
    {"d2_clustered_100000", 2, 100000, true},
    {"d4_clustered_100000", 4, 100000, true},
    {"d16_uniform_10000", 16, 10000, false},
    {"d2_uniform_10000", 2, 10000, false},
};

const IndexMode kModes[] = {IndexMode::kOff, IndexMode::kOn, IndexMode::kAuto};
const char* const kModeNames[] = {"off", "on", "auto"};

using Point = std::vector<double>;

class Source {
 public:
  Source(const Case& c, uint64_t seed) : c_(c), rng_(seed) {
    std::uniform_real_distribution<double> u(0.0, kSide);
    for (int k = 0; k < kClusters * c.d; ++k) centres_.push_back(u(rng_));
  }
  Point Next() {
    Point x(static_cast<std::size_t>(c_.d));
    if (c_.clustered) {
      std::uniform_int_distribution<int> pick(0, kClusters - 1);
      std::normal_distribution<double> spread(0.0, 1.0);
      const int at = pick(rng_) * c_.d;
      for (int k = 0; k < c_.d; ++k) x[k] = centres_[at + k] + spread(rng_);
    } else {
      std::uniform_real_distribution<double> u(0.0, kSide);
      for (double& v : x) v = u(rng_);
    }
    return x;
  }

 private:
  const Case& c_;
  std::mt19937_64 rng_;
  std::vector<double> centres_;
};

Net Made(IndexMode mode, int d) {
  kova::SetProcessIndexMode(mode);
  return Net(nullptr, d, 0.5, 0.999, 0.0, 1000000);
}

Net Copy(const Net& from, IndexMode mode) {
  std::vector<unsigned char> bytes(kova::SnapshotSize(from));
  kova::WriteSnapshot(from, bytes.data());
  kova::SetProcessIndexMode(mode);
  return *kova::RestoreSnapshot(nullptr, bytes.data(), bytes.size()).net;
}

// One case's networks, one per mode, and the inputs of the timed calls.
struct Workload {
  std::vector<Net> nets, shrunk;
  std::vector<Point> absorbed, grown, queries;
};

Workload Build(const Case& c) {
  Workload w;
  Source source(c, 7);
  Net grower = Made(IndexMode::kOn, c.d);
  for (int t = 0; grower.Size() < c.n; ++t) {
    grower.Train(source.Next().data(), 0.0, t);
  }
  std::mt19937_64 rng(11);
  std::uniform_int_distribution<int> pick(0, c.n - 1);
  while (static_cast<int>(w.absorbed.size()) < kInputs) {
    const int i = pick(rng);
    Point x(static_cast<std::size_t>(c.d));
    for (int k = 0; k < c.d; ++k) x[k] = grower.Mu(i, k) + 1e-6;
    w.absorbed.push_back(x);
  }
  while (static_cast<int>(w.grown.size()) < kInputs) {
    Point x = source.Next();
    grower.Train(x.data(), 0.0, 0);
    if (grower.Size() > c.n) {
      grower.Remove(c.n);
      w.grown.push_back(x);
    }
  }
  for (int q = 0; q < kInputs; ++q) w.queries.push_back(source.Next());
  grower.CW();
  for (IndexMode mode : kModes) {
    w.nets.push_back(Copy(grower, mode));
    w.shrunk.push_back(Copy(grower, mode));
    w.shrunk.back().Shrink();
  }
  kova::SetProcessIndexMode(IndexMode::kAuto);
  return w;
}

Workload& WorkloadFor(const Case& c) {
  static std::map<std::string, std::unique_ptr<Workload>> built;
  std::unique_ptr<Workload>& w = built[c.name];
  if (!w) w = std::make_unique<Workload>(Build(c));
  return *w;
}

// Trains on the inputs in turn, removing any neuron grown so that the
// network keeps its size (a grown neuron is the last one).
void TrainOn(benchmark::State& state, Net& net,
             const std::vector<Point>& inputs, int n) {
  std::size_t q = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        net.Train(inputs[q++ % inputs.size()].data(), 0.0, 1));
    if (net.Size() > n) net.Remove(n);
  }
}

void TrainAbsorbed(benchmark::State& state, const Case& c, int mode) {
  TrainOn(state, WorkloadFor(c).nets[mode], WorkloadFor(c).absorbed, c.n);
}

void TrainGrown(benchmark::State& state, const Case& c, int mode) {
  TrainOn(state, WorkloadFor(c).nets[mode], WorkloadFor(c).grown, c.n);
}

// The output, or its log, at the inputs in turn.
template <bool kLog>
void PredictOn(benchmark::State& state, Net& net,
               const std::vector<Point>& inputs) {
  std::size_t q = 0;
  for (auto _ : state) {
    net.CW();
    net.Stage(inputs[q++ % inputs.size()].data());
    benchmark::DoNotOptimize(kLog ? net.LogOut() : net.Out());
  }
}

template <bool kLog>
void Predict(benchmark::State& state, const Case& c, int mode) {
  PredictOn<kLog>(state, WorkloadFor(c).nets[mode], WorkloadFor(c).queries);
}

template <bool kLog>
void PredictShrunk(benchmark::State& state, const Case& c, int mode) {
  PredictOn<kLog>(state, WorkloadFor(c).shrunk[mode], WorkloadFor(c).queries);
}

void Shrink(benchmark::State& state, const Case& c, int mode) {
  Net& net = WorkloadFor(c).shrunk[mode];
  for (auto _ : state) net.Shrink();
}

const int kRegistered = [] {
  using Timed = void (*)(benchmark::State&, const Case&, int);
  const std::pair<const char*, Timed> calls[] = {
      {"train_absorbed", &TrainAbsorbed},
      {"train_grown", &TrainGrown},
      {"predict", &Predict<false>},
      {"predict_shrunk", &PredictShrunk<false>},
      {"log_predict", &Predict<true>},
      {"log_predict_shrunk", &PredictShrunk<true>},
      {"shrink", &Shrink}};
  for (const Case& c : kCases) {
    for (const auto& call : calls) {
      for (int mode = 0; mode < 3; ++mode) {
        const std::string name = std::string("index/") + c.name + "/" +
                                 call.first + "/" + kModeNames[mode];
        auto* b =
            benchmark::RegisterBenchmark(name.c_str(), call.second, c, mode);
        b->Unit(benchmark::kMicrosecond);
      }
    }
  }
  return 0;
}();

}  // namespace
