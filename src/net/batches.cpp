// Many rows in one call: the per-row operations in a loop that stays inside
// the library, with the network's data in cache from row to row.
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "net/net.h"
#include "net/read_once.h"

namespace kova {

namespace {

const double* Row(const double* rows, int32_t i, int32_t inputSize) {
  return rows + static_cast<std::size_t>(i) * inputSize;
}

// CW reads only the hit counts, which staging and the output leave alone, so
// recomputing the weights for every row would give the same weights.
template <typename Output>
void PredictEachRow(Net& net, const double* rows, int32_t count,
                    double* results, Output output) noexcept {
  if (count == 0) return;
  net.CW();
  for (int32_t i = 0; i < count; ++i) {
    net.Stage(Row(rows, i, net.InputSize()));
    results[i] = output(net);
  }
}

}  // namespace

// Training only appends neurons (the width rule changes the new neuron's
// width alone), adds hits and sets X, the target and the last time stamp. So
// a batch refused part way, for a row that is not finite or for want of
// memory, is undone by dropping the neurons it appended and putting back the
// hit counts, X, the target and the time stamp; the capacity it reserved is
// kept. Each row is copied before it is
// checked and trained on, so that what is checked is what is trained on.
bool Net::TrainMany(const double* rows, int32_t count, const int32_t* values,
                    const int32_t* times, double* results) {
  if (count == 0) return true;
  const int32_t size = Size();
  const std::vector<int32_t> hits(a_);
  const std::vector<double> x(x_);
  const double target = target_;
  const int32_t lastTime = lastTime_;
  const auto undo = [&] {
    index_.Truncate(size);
    Truncate(size);  // which also marks the weights as stale
    std::copy(hits.begin(), hits.end(), a_.begin());
    std::copy(x.begin(), x.end(), x_.begin());
    target_ = target;
    lastTime_ = lastTime;
  };
  std::vector<double> out(results == nullptr ? 0 : count);
  std::array<double, MaxInputs> row;
  try {
    for (int32_t i = 0; i < count; ++i) {
      if (!CopyFinite(row.data(), Row(rows, i, inputSize_), inputSize_)) {
        undo();
        return false;
      }
      const double value = values == nullptr ? 0 : values[i];
      const double r = Train(row.data(), value, times[i]);
      if (results != nullptr) out[i] = std::trunc(r);
    }
  } catch (...) {
    undo();
    throw;
  }
  if (results != nullptr) std::copy(out.begin(), out.end(), results);
  return true;
}

void Net::PredictMany(const double* rows, int32_t count,
                      double* results) noexcept {
  PredictEachRow(*this, rows, count, results,
                 [](Net& net) { return net.Out(); });
}

void Net::LogPredictMany(const double* rows, int32_t count,
                         double* results) noexcept {
  PredictEachRow(*this, rows, count, results,
                 [](Net& net) { return net.LogOut(); });
}

}  // namespace kova
