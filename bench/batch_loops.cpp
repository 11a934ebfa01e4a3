// The C side of bench/batches.py: times a host's loops of one-row calls, and
// the batch entry points called from C, on the rows the script wrote.
//
// Usage: kova_batch_loops ROWS GRID OVERLAP THRESHOLD CHUNK REPETITIONS OUT
// ROWS and GRID hold two-dimensional rows as raw doubles. Each repetition
// trains a fresh network on ROWS (time stamps 1, 2, ...) and then predicts
// at every row of GRID, once with a loop of TrainNet and GetPredict, once
// with TrainNetMany in chunks of CHUNK rows and GetPredictMany. Prints the
// median seconds of each as JSON; writes to OUT the results of the loops,
// the training results then the predictions, for the script to compare with
// its own bit for bit.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kova.h"

namespace {

constexpr int kInputSize = 2;
const char kKey[] = "bench";

std::vector<double> ReadDoubles(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                          std::istreambuf_iterator<char>());
  std::vector<double> values(bytes.size() / sizeof(double));
  std::copy(bytes.begin(), bytes.begin() + values.size() * sizeof(double),
            reinterpret_cast<char*>(values.data()));
  return values;
}

struct Run {
  double train = 0.0, predict = 0.0;  // seconds
};

double Seconds(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  const std::chrono::duration<double> took =
      std::chrono::steady_clock::now() - start;
  return took.count();
}

struct Bench {
  std::vector<double> rows, grid;
  double overlap, threshold;
  int chunk;

  int Rows() const { return static_cast<int>(rows.size()) / kInputSize; }
  int Cells() const { return static_cast<int>(grid.size()) / kInputSize; }

  Run Loops(std::vector<double>& results) const {
    CreateNet(kKey, kInputSize, overlap, threshold, 0.0, 1000000);
    results.assign(static_cast<std::size_t>(Rows() + Cells()), 0.0);
    Run run;
    run.train = Seconds([&] {
      for (int i = 0; i < Rows(); ++i)
        results[i] = TrainNet(kKey, &rows[i * kInputSize], 0, i + 1);
    });
    run.predict = Seconds([&] {
      for (int i = 0; i < Cells(); ++i)
        results[Rows() + i] = GetPredict(kKey, &grid[i * kInputSize], 0);
    });
    DestroyNet(kKey);
    return run;
  }

  Run Batches(std::vector<double>& results) const {
    CreateNet(kKey, kInputSize, overlap, threshold, 0.0, 1000000);
    results.assign(static_cast<std::size_t>(Rows() + Cells()), 0.0);
    std::vector<int> times(static_cast<std::size_t>(Rows()));
    for (int i = 0; i < Rows(); ++i) times[i] = i + 1;
    Run run;
    run.train = Seconds([&] {
      for (int first = 0; first < Rows(); first += chunk) {
        const int count = std::min(chunk, Rows() - first);
        TrainNetMany(kKey, &rows[first * kInputSize], count, nullptr,
                     &times[first], &results[first]);
      }
    });
    run.predict = Seconds(
        [&] { GetPredictMany(kKey, grid.data(), Cells(), &results[Rows()]); });
    DestroyNet(kKey);
    return run;
  }
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 8) {
    std::fprintf(stderr,
                 "usage: %s ROWS GRID OVERLAP THRESHOLD CHUNK REPETITIONS "
                 "OUT\n",
                 argv[0]);
    return 2;
  }
  const Bench bench{ReadDoubles(argv[1]), ReadDoubles(argv[2]),
                    std::atof(argv[3]), std::atof(argv[4]), std::atoi(argv[5])};
  const int repetitions = std::atoi(argv[6]);
  std::vector<double> loops, batches;
  std::vector<double> trainLoop, predictLoop, trainMany, predictMany;
  for (int r = 0; r < repetitions; ++r) {
    const Run loop = bench.Loops(loops);
    const Run batch = bench.Batches(batches);
    trainLoop.push_back(loop.train);
    predictLoop.push_back(loop.predict);
    trainMany.push_back(batch.train);
    predictMany.push_back(batch.predict);
  }
  const bool same = std::memcmp(loops.data(), batches.data(),
                                loops.size() * sizeof(double)) == 0;
  std::ofstream out(argv[7], std::ios::binary);
  out.write(reinterpret_cast<const char*>(loops.data()),
            static_cast<std::streamsize>(loops.size() * sizeof(double)));
  std::printf(
      "{\"train_loop\": %.9g, \"predict_loop\": %.9g, \"train_many\": %.9g, "
      "\"predict_many\": %.9g, \"same\": %s}\n",
      Median(trainLoop), Median(predictLoop), Median(trainMany),
      Median(predictMany), same ? "true" : "false");
  return same ? 0 : 1;
}
