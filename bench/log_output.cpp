// The output in the log domain against the plain output, on the networks the
// other benchmarks grow: GetLogPredict against GetPredict at a fresh random
// point, and GetLogPredictMany against GetPredictMany on kRows rows (the
// time per row is the time shown divided by kRows).
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "kova.h"
#include "workload.h"

namespace {

constexpr int kRows = 64;

// The network is registered under the address of key, not its value, so an instance must stay
// where it is once grown.
struct Network {
  char key = 'l';
  bool grown = false;
  std::vector<double> rows;  // kRows random points, one after the other
};

// Builds the network for a size on first request and hands the same one to every later benchmark
// of that size. The unique_ptr keeps key at a fixed address. Callers fetch it before their timed
// loop, so growing is never measured.
Network& NetworkFor(int n, int d) {
  static std::map<std::pair<int, int>, std::unique_ptr<Network>> built;
  std::unique_ptr<Network>& net = built[{n, d}];
  if (!net) {
    net = std::make_unique<Network>();
    std::mt19937_64 rng(static_cast<uint64_t>(n) * 1000 + d + 7);
    net->grown = workload::Grow(&net->key, n, d, rng);
    // Drawn from the generator after Grow has used it, so these points continue the sequence that
    // trained the network.
    for (int r = 0; r < kRows; ++r) {
      const workload::Point x = workload::RandomPoint(rng, d);
      net->rows.insert(net->rows.end(), x.begin(), x.end());
    }
  }
  return *net;
}

// On false the benchmark is already marked as failed, and the caller must return without entering
// its loop.
bool Ready(benchmark::State& state, const Network& net) {
  if (!net.grown) state.SkipWithError("network not grown");
  return net.grown;
}

void Plain(benchmark::State& state, int n, int d) {
  Network& net = NetworkFor(n, d);
  if (!Ready(state, net)) return;
  int next = 0;
  for (auto _ : state) {
    // Wraps round the rows: with d = 16, call 65 has next = 64, which gives row 0 again at offset
    // 0.
    const double* x = &net.rows[(next++ % kRows) * d];
    benchmark::DoNotOptimize(GetPredict(&net.key, x, 0));
  }
}

void Log(benchmark::State& state, int n, int d) {
  Network& net = NetworkFor(n, d);
  if (!Ready(state, net)) return;
  int next = 0;
  double result;
  for (auto _ : state) {
    const double* x = &net.rows[(next++ % kRows) * d];
    benchmark::DoNotOptimize(GetLogPredict(&net.key, x, &result));
    // The log output arrives through the pointer, so it is kept alive as well as the return value.
    benchmark::DoNotOptimize(result);
  }
}

template <int (*Many)(const char*, const double*, int, double*)>
void Rows(benchmark::State& state, int n, int d) {
  Network& net = NetworkFor(n, d);
  if (!Ready(state, net)) return;
  std::vector<double> results(kRows);
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        Many(&net.key, net.rows.data(), kRows, results.data()));
    benchmark::ClobberMemory();
  }
}

template <typename Fn>
void Add(const std::string& op, int n, int d, Fn fn) {
  const std::string name =
      op + "/" + std::to_string(n) + "/" + std::to_string(d);
  benchmark::RegisterBenchmark(name.c_str(), fn, n, d)
      ->Unit(benchmark::kMicrosecond);
}

// Runs during static initialisation and only registers names and functions, such as
// log_output/predict/100/2; a network is grown when a benchmark first asks for it.
const bool kRegistered = [] {
  for (int n : {100, 10000}) {
    for (int d : {2, 16}) {
      Add("log_output/predict", n, d, Plain);
      Add("log_output/log_predict", n, d, Log);
      Add("log_output/predict_many", n, d, Rows<GetPredictMany>);
      Add("log_output/log_predict_many", n, d, Rows<GetLogPredictMany>);
    }
  }
  return true;
}();

}  // namespace
