// Entry points for the output, the weights and the hit counts.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "api/frame.h"

using kova::Net;
using kova::WithNet;

namespace {

// Runs op on the network registered under key when it has neurons.
template <typename R, typename Op>
R WithNeurons(const char* key, Op op) noexcept {
  return WithNet(key, R{KOVA_UNKNOWN_KEY}, [&op](Net& net) {
    return net.Size() == 0 ? R{KOVA_NO_NEURONS} : op(net);
  });
}

// Rows are read in order and results[i] is written once row i is read, so a
// result can change a row not yet read only when the results begin within the
// rows, past the first row's first InputSize - 1 doubles.
bool ResultsRunAhead(const double* rows, int count, int inputSize,
                     const double* results) noexcept {
  const auto at = reinterpret_cast<std::uintptr_t>(results);
  const auto first = reinterpret_cast<std::uintptr_t>(rows);
  const std::uintptr_t rowBytes = sizeof(double) * inputSize;
  return at > first + rowBytes - sizeof(double) &&
         at < first + rowBytes * static_cast<std::uintptr_t>(count);
}

void PredictInto(Net& net, const double* rows, int count, double* results) {
  net.PredictMany(rows, count, results);
  if (net.Size() == 0) {
    std::fill(results, results + count, double{KOVA_NO_NEURONS});
  }
}

}  // namespace

extern "C" {

double KOVA_CALL GetPredict(const char* key, const double* x, int /*ignored*/) {
  return WithNet(key, double{KOVA_UNKNOWN_KEY}, [x](Net& net) {
    if (x == nullptr) return double{KOVA_BAD_ARGUMENT};
    net.CW();  // with all hit counts 0 the previous weights are used
    net.Stage(x);
    return net.Size() == 0 ? double{KOVA_NO_NEURONS} : net.Out();
  });
}

double KOVA_CALL GetOut(const char* key) {
  return WithNeurons<double>(key, [](Net& net) { return net.Out(); });
}

double KOVA_CALL GetDet(const char* key) {
  return WithNeurons<double>(key, [](Net& net) { return net.Det(); });
}

int KOVA_CALL CW(const char* key) {
  return WithNeurons<int>(
      key, [](Net& net) { return net.CW() ? KOVA_OK : KOVA_BAD_ARGUMENT; });
}

int KOVA_CALL WReset(const char* key) {
  return WithNeurons<int>(key, [](Net& net) {
    net.WReset();
    return KOVA_OK;
  });
}

int KOVA_CALL AEqual(const char* key) {
  return WithNeurons<int>(key, [](Net& net) {
    net.AEqual();
    return KOVA_OK;
  });
}

int KOVA_CALL GetPredictMany(const char* key, const double* rows, int count,
                             double* results) {
  return WithNet(key, int{KOVA_UNKNOWN_KEY}, [=](Net& net) {
    if (rows == nullptr || results == nullptr || count < 0)
      return int{KOVA_BAD_ARGUMENT};
    if (!ResultsRunAhead(rows, count, net.InputSize(), results)) {
      PredictInto(net, rows, count, results);
      return count;
    }
    return static_cast<int>(kova::CatchingNoMemory([&] {
      std::vector<double> gathered(static_cast<std::size_t>(count));
      PredictInto(net, rows, count, gathered.data());
      std::copy(gathered.begin(), gathered.end(), results);
      return static_cast<double>(count);
    }));
  });
}

}  // extern "C"
