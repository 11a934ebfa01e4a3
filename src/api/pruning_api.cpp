// Entry points that remove neurons.
#include "api/frame.h"

using kova::Net;
using kova::WithNet;

extern "C" {

int KOVA_CALL KillWeaks(const char* key) {
  return WithNet(key, KOVA_UNKNOWN_KEY, [](Net& net) {
    net.KillWeaks();
    return KOVA_OK;
  });
}

int KOVA_CALL KillOlds(const char* key, int now) {
  return WithNet(key, KOVA_UNKNOWN_KEY, [now](Net& net) {
    net.KillOlds(now);
    return KOVA_OK;
  });
}

int KOVA_CALL DeleteNeuron(const char* key, int i) {
  return WithNet(key, KOVA_EMPTY_REGISTRY, KOVA_UNKNOWN_KEY, [i](Net& net) {
    // A negative index is a bad index even in an empty network: with no neurons, -1 gives
    // KOVA_BAD_INDEX but 0 or 7 gives KOVA_DELETE_NO_NEURONS. With 3 neurons, 3 is already out of
    // range.
    if (i < 0 || (net.Size() > 0 && i >= net.Size())) return KOVA_BAD_INDEX;
    if (net.Size() == 0) return KOVA_DELETE_NO_NEURONS;
    net.Remove(i);
    return net.Size();
  });
}

}  // extern "C"
