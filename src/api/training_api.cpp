// Entry points that train networks and evaluate single activations.
#include <array>
#include <cmath>

#include "api/frame.h"
#include "net/read_once.h"

using kova::Net;
using kova::WithNet;

extern "C" {

double KOVA_CALL TrainNet(const char* key, const double* x, int value, int t) {
  return WithNet(key, double{KOVA_UNKNOWN_KEY}, [=](Net& net) {
    std::array<double, kova::MaxInputs> copy;
    // The network trains on the copy that was checked, so a host that changes x during training
    // does not affect the result. Only the first InputSize elements of copy are filled.
    if (x == nullptr || !kova::CopyFinite(copy.data(), x, net.InputSize()))
      return double{KOVA_BAD_ARGUMENT};
    // The result loses its fraction toward zero: 2.7 becomes 2, -2.7 becomes -2.
    return kova::CatchingNoMemory(
        [&] { return std::trunc(net.Train(copy.data(), value, t)); });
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
    // Both indices are checked before StageCentre changes the staged input, so a bad one leaves it
    // alone.
    if (!net.HasNeuron(i) || !net.HasNeuron(j)) return double{KOVA_BAD_INDEX};
    net.StageCentre(i);
    return net.Gaussian(j);
  });
}

int KOVA_CALL TrainNetMany(const char* key, const double* rows, int count,
                           const int* values, const int* times,
                           double* results) {
  return WithNet(key, int{KOVA_UNKNOWN_KEY}, [=](Net& net) {
    if (rows == nullptr || times == nullptr || count < 0)
      return int{KOVA_BAD_ARGUMENT};
    return static_cast<int>(kova::CatchingNoMemory([&] {
      const bool trained = net.TrainMany(rows, count, values, times, results);
      // The count passes through CatchingNoMemory as a double; an int is exact in a double, so the
      // cast back loses nothing.
      return trained ? static_cast<double>(count) : double{KOVA_BAD_ARGUMENT};
    }));
  });
}

}  // extern "C"
