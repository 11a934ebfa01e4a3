// The C side of bench/batches.py: times a host's loops of one-row calls, or
// the batch entry points called from C, on the rows the script wrote.
//
// Usage: kova_batch_loops loops|batches ROWS GRID OVERLAP THRESHOLD CHUNK OUT
// ROWS and GRID hold two-dimensional rows as raw doubles. It trains a fresh
// network on ROWS (time stamps 1, 2, ...) and then predicts at every row of
// GRID: with a loop of TrainNet and one of GetPredict, or with TrainNetMany
// in chunks of CHUNK rows and one GetPredictMany. It prints the seconds each
// took as JSON and writes to OUT the results, the training results then the
// predictions, for the script to compare bit for bit. One network per
// process: a network made after another has been freed may be slower, its
// storage falling differently on cache lines.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

}  // namespace

int main(int argc, char** argv) {
  const std::string way = argc == 8 ? argv[1] : "";
  if (way != "loops" && way != "batches") {
    std::fprintf(stderr,
                 "usage: %s loops|batches ROWS GRID OVERLAP THRESHOLD CHUNK "
                 "OUT\n",
                 argv[0]);
    return 2;
  }
  const Bench bench{ReadDoubles(argv[2]), ReadDoubles(argv[3]),
                    std::atof(argv[4]), std::atof(argv[5]), std::atoi(argv[6])};
  std::vector<double> results;
  const Run run =
      way == "loops" ? bench.Loops(results) : bench.Batches(results);
  std::ofstream out(argv[7], std::ios::binary);
  out.write(reinterpret_cast<const char*>(results.data()),
            static_cast<std::streamsize>(results.size() * sizeof(double)));
  std::printf("{\"train\": %.9g, \"predict\": %.9g}\n", run.train, run.predict);
  return 0;
}
