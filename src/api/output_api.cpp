// Entry points for the output, the weights and the hit counts.
#include "api/frame.h"

using kova::Net;
using kova::WithNet;

extern "C" {

double KOVA_CALL GetPredict(const char* key, const double* x, int /*ignored*/) {
  return WithNet(key, double{KOVA_UNKNOWN_KEY}, [x](Net& net) {
    if (x == nullptr) return double{KOVA_BAD_ARGUMENT};
    net.CW();  // with all hit counts 0 the previous weights are used
    net.Stage(x);
    return net.Out();
  });
}

double KOVA_CALL GetOut(const char* key) {
  return WithNet(key, double{KOVA_UNKNOWN_KEY},
                 [](Net& net) { return net.Out(); });
}

double KOVA_CALL GetDet(const char* key) {
  return WithNet(key, double{KOVA_UNKNOWN_KEY},
                 [](Net& net) { return net.Det(); });
}

int KOVA_CALL CW(const char* key) {
  return WithNet(key, KOVA_UNKNOWN_KEY, [](Net& net) { return net.CW(); });
}

int KOVA_CALL WReset(const char* key) {
  return WithNet(key, KOVA_UNKNOWN_KEY, [](Net& net) { return net.WReset(); });
}

int KOVA_CALL AEqual(const char* key) {
  return WithNet(key, KOVA_UNKNOWN_KEY, [](Net& net) { return net.AEqual(); });
}

}  // extern "C"
