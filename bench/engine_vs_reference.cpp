// Times the library, called as a host calls it, against the literal reference
// on the same networks, in one run. bench/report.py turns the results into
// docs/performance.md.
//
// Each network is grown from uniform random inputs in a cube of side 10
// (Overlap 0.5, Threshold 0.999) to exactly n neurons on the library, then
// copied record by record into the reference; a prediction from both must
// agree to the bit before anything is timed (the reference then with the
// library's correctly rounded exp; it is timed with the platform's). The calls
// timed:
//   train_absorbed  TrainNet of a point near a centre (absorbed)
//   train_grown     TrainNet of a point that grows a neuron, then DeleteNeuron
//                   of that neuron to keep the size (it is the last one)
//   predict         GetPredict of a uniform random point
//   shrink          Shrink (quadratic: up to kShrinkLimit neurons only)
//   lookup          SizeOfNet of the last of 1 or 10,000 registered networks
//   exp/platform    std::exp of each of a block of 1,024 exponents in [-20, 0]
//   exp/library     the library's exp of the same block, several at a time
//   fp_env/default  the floating-point guard of an entry point, host state as
//                   the library's (default) or rounding toward zero with
//                   flush-to-zero and denormals-are-zero (hostile)
#include <benchmark/benchmark.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "api/fp_env.h"
#include "bits.h"
#include "kova.h"
#include "kernels/kernels.h"
#include "reference/reference.h"
#include "workload.h"

namespace {

using workload::kInputsPerCase;
using workload::kOverlap;
using workload::kThreshold;
using workload::Point;
using workload::RandomPoint;

const int kSizes[] = {100, 1000, 10000, 100000};
const int kInputSizes[] = {2, 16, 100};
constexpr int kShrinkLimit = 10000;
constexpr int kLookupNets = 10000;
// Arguments of one exp row's call.
constexpr int kExpBlock = 1024;

struct Engine {
  static constexpr const char* kName = "engine";
  static double TrainNet(const char* k, const double* x, int t) {
    return ::TrainNet(k, x, 0, t);
  }
  static int DeleteNeuron(const char* k, int i) { return ::DeleteNeuron(k, i); }
  static double GetPredict(const char* k, const double* x) {
    return ::GetPredict(k, x, 0);
  }
  static int Shrink(const char* k) { return ::Shrink(k); }
  static int SizeOfNet(const char* k) { return ::SizeOfNet(k); }
  static double CreateNet(const char* k) {
    return ::CreateNet(k, 2, kOverlap, kThreshold, 0.0, 1000000);
  }
  static int DestroyNet(const char* k) { return ::DestroyNet(k); }
};

struct Reference {
  static constexpr const char* kName = "reference";
  static double TrainNet(const char* k, const double* x, int t) {
    return reference::TrainNet(k, x, 0, t);
  }
  static int DeleteNeuron(const char* k, int i) {
    return reference::DeleteNeuron(k, i);
  }
  static double GetPredict(const char* k, const double* x) {
    return reference::GetPredict(k, x, 0);
  }
  static int Shrink(const char* k) { return reference::Shrink(k); }
  static int SizeOfNet(const char* k) { return reference::SizeOfNet(k); }
  static double CreateNet(const char* k) {
    return reference::CreateNet(k, 2, kOverlap, kThreshold, 0.0, 1000000);
  }
  static int DestroyNet(const char* k) { return reference::DestroyNet(k); }
};

// One network of n neurons over d inputs, registered in both implementations
// under the address of `key`, and the inputs the timed calls cycle through.
struct Workload {
  int n = 0, d = 0;
  char key = 0;
  std::vector<Point> absorbed, grown, queries;
  bool same = false;  // grown, and a prediction agreed to the bit
};

// Points just off a centre, and fresh points that grow a neuron (each tried
// once: it is absorbed, or it grows a neuron that is deleted again).
void PickInputs(Workload& w, std::mt19937_64& rng) {
  w.absorbed = workload::AbsorbedInputs(&w.key, w.n, w.d, rng);
  while (static_cast<int>(w.grown.size()) < kInputsPerCase) {
    Point x = RandomPoint(rng, w.d);
    TrainNet(&w.key, x.data(), 0, 1);
    if (SizeOfNet(&w.key) > w.n) {
      DeleteNeuron(&w.key, w.n);
      w.grown.push_back(x);
    }
  }
  for (int q = 0; q < kInputsPerCase; ++q) {
    w.queries.push_back(RandomPoint(rng, w.d));
  }
}

void CopyToReference(const Workload& w) {
  reference::CreateNet(&w.key, w.d, kOverlap, kThreshold, 0.0, 1000000);
  reference::Net& net = reference::NetRegistry().back();
  for (int k = 0; k < w.d; ++k) net.X[k] = GetXElement(&w.key, k);
  net.Neurons.resize(w.n);
  for (int i = 0; i < w.n; ++i) {
    reference::Neuron& r = net.Neurons[i];
    r.Born = 1;
    for (int k = 0; k < w.d; ++k) r.Mu[k] = GetMuElement(&w.key, i, k);
    r.Sigma2 = GetSigma2(&w.key, i);
    r.A = GetA(&w.key, i);
    r.w = Getw(&w.key, i);
  }
}

Workload& WorkloadFor(int n, int d) {
  static std::map<std::pair<int, int>, std::unique_ptr<Workload>> built;
  std::unique_ptr<Workload>& w = built[{n, d}];
  if (!w) {
    w = std::make_unique<Workload>();
    w->n = n;
    w->d = d;
    std::mt19937_64 rng(static_cast<uint64_t>(n) * 1000 + d);
    if (!workload::Grow(&w->key, n, d, rng)) return *w;
    PickInputs(*w, rng);
    CopyToReference(*w);
    // The reference agrees with the engine bit for bit with the correctly
    // rounded exp; it is timed with the platform's.
    const Point& q = w->queries[0];
    reference::UseMath(reference::Math::kCorrectlyRounded);
    w->same = SameBits(GetPredict(&w->key, q.data(), 0),
                       reference::GetPredict(&w->key, q.data(), 0));
    reference::UseMath(reference::Math::kPlatform);
  }
  return *w;
}

// False, and the benchmark marked as failed, if the network could not be
// grown or the two implementations disagreed on it.
bool Ready(benchmark::State& state, Workload& w) {
  if (!w.same) state.SkipWithError("network not grown, or results differ");
  return w.same;
}

template <typename Api>
void TrainAbsorbed(benchmark::State& state, int n, int d) {
  Workload& w = WorkloadFor(n, d);
  if (!Ready(state, w)) return;
  std::size_t next = 0;
  for (auto _ : state) {
    const Point& x = w.absorbed[next++ % w.absorbed.size()];
    benchmark::DoNotOptimize(Api::TrainNet(&w.key, x.data(), 2));
  }
}

template <typename Api>
void TrainGrown(benchmark::State& state, int n, int d) {
  Workload& w = WorkloadFor(n, d);
  if (!Ready(state, w)) return;
  std::size_t next = 0;
  for (auto _ : state) {
    const Point& x = w.grown[next++ % w.grown.size()];
    benchmark::DoNotOptimize(Api::TrainNet(&w.key, x.data(), 2));
    benchmark::DoNotOptimize(Api::DeleteNeuron(&w.key, n));
  }
}

template <typename Api>
void Predict(benchmark::State& state, int n, int d) {
  Workload& w = WorkloadFor(n, d);
  if (!Ready(state, w)) return;
  std::size_t next = 0;
  for (auto _ : state) {
    const Point& x = w.queries[next++ % w.queries.size()];
    benchmark::DoNotOptimize(Api::GetPredict(&w.key, x.data()));
  }
}

template <typename Api>
void ShrinkNet(benchmark::State& state, int n, int d) {
  Workload& w = WorkloadFor(n, d);
  if (!Ready(state, w)) return;
  for (auto _ : state) benchmark::DoNotOptimize(Api::Shrink(&w.key));
}

// Registers `nets` networks, times resolving the last one, and removes them.
template <typename Api>
void Lookup(benchmark::State& state, int nets) {
  std::vector<char> keys(nets);
  for (char& k : keys) Api::CreateNet(&k);
  for (auto _ : state) benchmark::DoNotOptimize(Api::SizeOfNet(&keys.back()));
  for (auto k = keys.rbegin(); k != keys.rend(); ++k) Api::DestroyNet(&*k);
}

// The exponents of the exp rows: a block as the output sum evaluates one.
std::vector<double> ExpArguments() {
  std::vector<double> exponents(kExpBlock);
  std::mt19937_64 rng(1);
  std::uniform_real_distribution<double> u(-20.0, 0.0);
  for (double& e : exponents) e = u(rng);
  return exponents;
}

void PlatformExp(benchmark::State& state) {
  const std::vector<double> x = ExpArguments();
  std::vector<double> y(x.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < x.size(); ++i) y[i] = std::exp(x[i]);
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
}

void LibraryExp(benchmark::State& state) {
  const std::vector<double> x = ExpArguments();
  std::vector<double> y(x.size());
  for (auto _ : state) {
    kova::ExpOfEach(x.data(), y.data(), static_cast<int32_t>(x.size()));
    benchmark::DoNotOptimize(y.data());
    benchmark::ClobberMemory();
  }
}

// What an entry point pays for its floating-point state: the host's state
// as the library computes in (one read of the register), or another one
// (a write on entry and one on return).
void FpEnvGuard(benchmark::State& state, unsigned hostCsr) {
  const unsigned saved = _mm_getcsr();
  _mm_setcsr(hostCsr);
  for (auto _ : state) {
    const kova::FpEnvGuard guard;
    benchmark::ClobberMemory();
  }
  _mm_setcsr(saved);
}

template <typename Api, typename Fn>
void Add(const std::string& op, int n, int d, Fn fn) {
  const std::string name =
      op + "/" + Api::kName + "/" + std::to_string(n) + "/" + std::to_string(d);
  benchmark::RegisterBenchmark(name.c_str(), fn, n, d)
      ->Unit(benchmark::kMicrosecond);
}

template <typename Api>
void AddLookup(int nets) {
  const std::string name =
      std::string("lookup/") + Api::kName + "/" + std::to_string(nets);
  benchmark::RegisterBenchmark(name.c_str(), Lookup<Api>, nets)
      ->Unit(benchmark::kMicrosecond);
}

// Lookups first, while no other network is registered; Shrink last, as it
// lowers the widths the other calls see.
void RegisterAll() {
  benchmark::RegisterBenchmark("exp/platform", PlatformExp)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("exp/library", LibraryExp)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("fp_env/default", FpEnvGuard, 0x1F80u)
      ->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("fp_env/hostile", FpEnvGuard, 0xFFC0u)
      ->Unit(benchmark::kMicrosecond);
  for (int nets : {1, kLookupNets}) {
    AddLookup<Engine>(nets);
    AddLookup<Reference>(nets);
  }
  for (int n : kSizes) {
    for (int d : kInputSizes) {
      Add<Engine>("train_absorbed", n, d, TrainAbsorbed<Engine>);
      Add<Reference>("train_absorbed", n, d, TrainAbsorbed<Reference>);
      Add<Engine>("train_grown", n, d, TrainGrown<Engine>);
      Add<Reference>("train_grown", n, d, TrainGrown<Reference>);
      Add<Engine>("predict", n, d, Predict<Engine>);
      Add<Reference>("predict", n, d, Predict<Reference>);
    }
  }
  for (int n : kSizes) {
    if (n > kShrinkLimit) continue;
    for (int d : kInputSizes) {
      Add<Engine>("shrink", n, d, ShrinkNet<Engine>);
      Add<Reference>("shrink", n, d, ShrinkNet<Reference>);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
