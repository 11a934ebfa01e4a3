// Host threads on networks of their own: kNets networks trained by kNets
// threads, one network each, against one thread making the same calls on
// every network in turn. Each network has 100 neurons over 16 inputs and is
// given inputs that a neuron absorbs, as train_absorbed/engine/100/16 is.
// Timed as wall-clock time per round of kCallsPerNet calls on every network.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "kova.h"
#include "workload.h"

namespace {

constexpr int kNets = 8;
constexpr int kNeurons = 100;
constexpr int kInputs = 16;
constexpr int kCallsPerNet = 20000;

struct Net {
  char key = 0;
  std::vector<workload::Point> inputs;
};

void TrainRound(const Net& net) {
  for (int c = 0; c < kCallsPerNet; ++c) {
    const workload::Point& x = net.inputs[c % net.inputs.size()];
    benchmark::DoNotOptimize(TrainNet(&net.key, x.data(), 0, 2));
  }
}

void TrainOnThreads(benchmark::State& state, int threads) {
  std::vector<Net> nets(kNets);
  std::mt19937_64 rng(kNeurons * 1000 + kInputs);
  for (Net& net : nets) {
    if (!workload::Grow(&net.key, kNeurons, kInputs, rng)) {
      state.SkipWithError("network not grown");
      return;
    }
    net.inputs = workload::AbsorbedInputs(&net.key, kNeurons, kInputs, rng);
  }
  for (auto _ : state) {
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
      pool.emplace_back([&nets, threads, t] {
        for (int i = t; i < kNets; i += threads) TrainRound(nets[i]);
      });
    }
    for (std::thread& thread : pool) thread.join();
  }
  state.SetItemsProcessed(state.iterations() * kNets * kCallsPerNet);
  for (const Net& net : nets) DestroyNet(&net.key);
}

const bool registered = [] {
  for (int threads : {1, kNets}) {
    const std::string name = "threads/engine/" + std::to_string(threads) + "/" +
                             std::to_string(kNeurons) + "/" +
                             std::to_string(kInputs);
    benchmark::RegisterBenchmark(name.c_str(), TrainOnThreads, threads)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
