// Entry points that train networks and evaluate single activations.
#include <cmath>
#include <cstddef>

#include "api/frame.h"

using kova::Net;
using kova::WithNet;

namespace {

std::size_t RowLength(const Net& net) {
  return static_cast<std::size_t>(net.InputSize());
}

}  // namespace

extern "C" {

double KOVA_CALL TrainNet(const char* key, const double* x, int value, int t) {
  return WithNet(key, double{KOVA_UNKNOWN_KEY}, [=](Net& net) {
    if (x == nullptr || !kova::AreFinite(x, RowLength(net)))
      return double{KOVA_BAD_ARGUMENT};
    return kova::CatchingNoMemory(
        [&] { return std::trunc(net.Train(x, value, t)); });
  });
}

int KOVA_CALL Shrink(const char* key) {
  return WithNet(key, KOVA_UNKNOWN_KEY, [](Net& net) {
    net.Shrink();
    return KOVA_OK;
  });
}

double KOVA_CALL GetGaussian(const char* key, int i, int j) {
  return WithNet(key, double{KOVA_UNKNOWN_KEY}, [=](Net& net) {
    if (!net.HasNeuron(i) || !net.HasNeuron(j)) return double{KOVA_BAD_INDEX};
    net.StageCentre(i);
    return net.Gaussian(j);
  });
}

// Every row is checked before the first is trained, so that a refused batch
// changes nothing.
int KOVA_CALL TrainNetMany(const char* key, const double* rows, int count,
                           const int* values, const int* times,
                           double* results) {
  return WithNet(key, int{KOVA_UNKNOWN_KEY}, [=](Net& net) {
    if (rows == nullptr || times == nullptr || count < 0 ||
        !kova::AreFinite(rows,
                         static_cast<std::size_t>(count) * RowLength(net)))
      return int{KOVA_BAD_ARGUMENT};
    return static_cast<int>(kova::CatchingNoMemory([&] {
      net.TrainMany(rows, count, values, times, results);
      return static_cast<double>(count);
    }));
  });
}

}  // extern "C"
