// Entry points that train networks and evaluate single activations.
#include <cmath>

#include "api/frame.h"

using kova::Net;
using kova::WithNet;

namespace {

// A non-finite centre would poison every later output of the network.
bool IsFiniteVector(const double* x, int n) {
  for (int k = 0; k < n; ++k) {
    if (!std::isfinite(x[k])) return false;
  }
  return true;
}

}  // namespace

extern "C" {

double KOVA_CALL TrainNet(const char* key, const double* x, int value, int t) {
  return WithNet(key, double{KOVA_UNKNOWN_KEY}, [=](Net& net) {
    if (x == nullptr || !IsFiniteVector(x, net.InputSize()))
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

}  // extern "C"
