// Many rows in one call: the per-row operations in a loop that stays inside
// the library, with the network's data in cache from row to row.
#include <algorithm>
#include <cmath>
#include <vector>

#include "net/net.h"

namespace kova {

namespace {

const double* Row(const double* rows, int32_t i, int32_t inputSize) {
  return rows + static_cast<std::size_t>(i) * inputSize;
}

}  // namespace

// Training only appends neurons (the width rule changes the new neuron's
// width alone), adds hits and sets X and the target. So a batch that runs
// out of memory part way is undone by dropping the neurons it appended and
// putting back the hit counts, X and the target; the capacity it reserved is
// kept. The results are written only once every row is trained.
void Net::TrainMany(const double* rows, int32_t count, const int32_t* values,
                    const int32_t* times, double* results) {
  if (count == 0) return;
  const int32_t size = Size();
  const std::vector<int32_t> hits(a_);
  const std::vector<double> x(x_);
  const double target = target_;
  std::vector<double> out(results == nullptr ? 0 : count);
  try {
    for (int32_t i = 0; i < count; ++i) {
      const double value = values == nullptr ? 0 : values[i];
      const double r = Train(Row(rows, i, inputSize_), value, times[i]);
      if (results != nullptr) out[i] = std::trunc(r);
    }
  } catch (...) {
    index_.Truncate(size);
    Truncate(size);  // which also marks the weights as stale
    std::copy(hits.begin(), hits.end(), a_.begin());
    std::copy(x.begin(), x.end(), x_.begin());
    target_ = target;
    throw;
  }
  if (results != nullptr) std::copy(out.begin(), out.end(), results);
}

// CW reads only the hit counts, which staging and the output leave alone, so
// recomputing the weights for every row would give the same weights.
void Net::PredictMany(const double* rows, int32_t count,
                      double* results) noexcept {
  if (count == 0) return;
  CW();
  for (int32_t i = 0; i < count; ++i) {
    Stage(Row(rows, i, inputSize_));
    results[i] = Out();
  }
}

}  // namespace kova
