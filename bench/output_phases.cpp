// The parts of the output loop at 10,000 neurons over 16 inputs, timed alone
// with the kernels the library picks for this processor: the exponents of
// every neuron, exp of all of them, their index-order sum with the weights,
// and the whole output (which overlaps the sum with the next exponents).
// The table is synthetic: centres uniform in a cube of side 10 and widths
// that give exponents between about -10 and 0, as the grown networks do.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "kernels/centre_layout.h"
#include "kernels/kernels.h"

namespace {

constexpr int32_t kNeurons = 10000;
constexpr int32_t kInputs = 16;

struct Table {
  Table()
      : centres(kova::GroupCount(kNeurons) * kova::GroupSize(kInputs)),
        sigma2(kova::GroupCount(kNeurons) * kova::kLanes, 1.0),
        w(kNeurons, 1.0 / kNeurons),
        exponent(sigma2.size()),
        activation(kNeurons),
        x(kInputs) {
    std::mt19937_64 rng(16);
    std::uniform_real_distribution<double> u(0.0, 10.0);
    for (int32_t i = 0; i < kNeurons; ++i) {
      for (int32_t k = 0; k < kInputs; ++k) {
        centres[kova::CentreOffset(i, kInputs) + k * kova::kLanes] = u(rng);
      }
      sigma2[i] = 30.0 + 0.3 * u(rng);
    }
    for (double& v : x) v = u(rng);
    ExponentsOf();
  }

  void ExponentsOf() {
    kova::ExponentsTo(x.data(), centres.data(), sigma2.data(),
                      kova::GroupCount(kNeurons), kInputs, exponent.data());
  }

  std::vector<double> centres, sigma2, w, exponent, activation, x;
};

Table& Shared() {
  static Table table;
  return table;
}

void Exponents(benchmark::State& state) {
  Table& t = Shared();
  for (auto _ : state) {
    t.ExponentsOf();
    benchmark::DoNotOptimize(t.exponent.data());
  }
}

void Exp(benchmark::State& state) {
  Table& t = Shared();
  for (auto _ : state) {
    kova::ExpOfEach(t.exponent.data(), t.activation.data(), kNeurons);
    benchmark::DoNotOptimize(t.activation.data());
  }
}

void Sum(benchmark::State& state) {
  Table& t = Shared();
  for (auto _ : state) {
    double sum = 0.0;
    for (int32_t i = 0; i < kNeurons; ++i) sum += t.activation[i] * t.w[i];
    benchmark::DoNotOptimize(sum);
  }
}

void Output(benchmark::State& state) {
  Table& t = Shared();
  for (auto _ : state) {
    benchmark::DoNotOptimize(kova::OutputAt(t.x.data(), t.centres.data(),
                                            t.sigma2.data(), t.w.data(),
                                            kNeurons, kInputs));
  }
}

BENCHMARK(Exponents)->Name("phases/exponents")->Unit(benchmark::kMicrosecond);
BENCHMARK(Exp)->Name("phases/exp")->Unit(benchmark::kMicrosecond);
BENCHMARK(Sum)->Name("phases/sum")->Unit(benchmark::kMicrosecond);
BENCHMARK(Output)->Name("phases/output")->Unit(benchmark::kMicrosecond);

}  // namespace
