// Entry points for the output, the weights and the hit counts.
#include <algorithm>
#include <cstddef>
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

// Runs predict(into) with into = results, or, where results run ahead of the
// rows, with into a buffer of the library's copied to results afterwards.
// Returns count, or KOVA_NO_MEMORY when that buffer cannot be had.
template <typename Predict>
int PredictApart(const Net& net, const double* rows, int count, double* results,
                 Predict predict) {
  if (!ResultsRunAhead(rows, count, net.InputSize(), results)) {
    predict(results);
    return count;
  }
  return static_cast<int>(kova::CatchingNoMemory([&] {
    std::vector<double> gathered(static_cast<std::size_t>(count));
    predict(gathered.data());
    std::copy(gathered.begin(), gathered.end(), results);
    return static_cast<double>(count);
  }));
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

int KOVA_CALL GetLogPredict(const char* key, const double* x, double* result) {
  return WithNet(key, int{KOVA_UNKNOWN_KEY}, [=](Net& net) {
    if (x == nullptr || result == nullptr) return int{KOVA_BAD_ARGUMENT};
    net.CW();
    net.Stage(x);
    if (net.Size() == 0) return int{KOVA_NO_NEURONS};
    *result = net.LogOut();
    return int{KOVA_OK};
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
    return PredictApart(net, rows, count, results, [&](double* into) {
      PredictInto(net, rows, count, into);
    });
  });
}

int KOVA_CALL GetLogPredictMany(const char* key, const double* rows, int count,
                                double* results) {
  return WithNet(key, int{KOVA_UNKNOWN_KEY}, [=](Net& net) {
    if (rows == nullptr || results == nullptr || count < 0)
      return int{KOVA_BAD_ARGUMENT};
    if (net.Size() == 0) {  // stages the rows as GetPredictMany does
      if (count > 0) net.Stage(rows + std::size_t(count - 1) * net.InputSize());
      return int{KOVA_NO_NEURONS};
    }
    return PredictApart(net, rows, count, results, [&](double* into) {
      net.LogPredictMany(rows, count, into);
    });
  });
}

}  // extern "C"
