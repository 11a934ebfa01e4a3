// Entry points for the output, the weights and the hit counts.
#include <algorithm>
#include <cstddef>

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
    net.PredictMany(rows, count, results);
    if (net.Size() == 0) {
      std::fill(results, results + count, double{KOVA_NO_NEURONS});
    }
    return count;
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
    net.LogPredictMany(rows, count, results);
    return count;
  });
}

}  // extern "C"
