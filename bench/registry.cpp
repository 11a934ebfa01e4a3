// Creating and destroying one network on an empty registry that once held
// `peak` networks, all destroyed in the order they were created: the cost of
// a registry operation must not depend on how many networks there ever were.
// registry/create_destroy/after_peak/0 is the registry that never held more.
#include <benchmark/benchmark.h>

#include <vector>

#include "kova.h"

namespace {

bool FillAndEmpty(int peak) {
  std::vector<char> keys(static_cast<std::size_t>(peak));
  for (char& key : keys) {
    if (CreateNet(&key, 2, 0.5, 0.5, 0.0, 100) < 0.0) return false;
  }
  for (char& key : keys) DestroyNet(&key);
  return GetNetsNumber() == 0;
}

void CreateDestroyAfterPeak(benchmark::State& state) {
  if (!FillAndEmpty(static_cast<int>(state.range(0)))) {
    state.SkipWithError("the registry was not filled and emptied");
    return;
  }
  const char key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(CreateNet(&key, 2, 0.5, 0.5, 0.0, 100));
    benchmark::DoNotOptimize(DestroyNet(&key));
  }
}

BENCHMARK(CreateDestroyAfterPeak)
    ->Name("registry/create_destroy/after_peak")
    ->Arg(0)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
