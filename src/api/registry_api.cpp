// Entry points that create, destroy, count, look up, inspect, save and
// restore networks.
#include <climits>
#include <utility>

#include "api/frame.h"
#include "snapshot/snapshot.h"

using kova::kNaN;
using kova::Net;
using kova::Registry;
using kova::WithNet;

// The header tells hosts the engine's limits; these keep the two the same.
static_assert(kova::MaxInputs == KOVA_MAX_INPUTS);
static_assert(kova::InitialSigma2 == KOVA_INITIAL_SIGMA2);

namespace {

// Appends the network that make() builds; returns the new number of networks.
template <typename Make>
double AppendNet(Make make) noexcept {
  // make() runs inside the catch too, so running out of memory while building the network and
  // while appending it both end as a return code, with the registry unchanged.
  return kova::CatchingNoMemory(
      [&] { return static_cast<double>(Registry().Append(make())); });
}

}  // namespace

extern "C" {

// Nothing is appended until the checks pass. A key already in use is accepted: the new network is
// linked behind the earlier ones, and lookups by key keep reaching the first until it is
// destroyed.
double KOVA_CALL CreateNet(const char* key, int InputSize, double Overlap,
                           double Threshold, double WeakLimit, int MaxAge) {
  const kova::FpEnvGuard fpEnv;
  if (!kova::IsInputSize(InputSize)) return KOVA_BAD_INPUT_SIZE;
  if (!kova::AreParameters(Overlap, Threshold, WeakLimit))
    return KOVA_BAD_ARGUMENT;
  return AppendNet([&] {
    return Net(key, InputSize, Overlap, Threshold, WeakLimit, MaxAge);
  });
}

int KOVA_CALL DestroyNet(const char* key) {
  const int left = Registry().Remove(key);
  // Remove gives -1 for an unknown key; 0 is a success, the last network having gone.
  return left < 0 ? KOVA_DESTROY_UNKNOWN : left;
}

int KOVA_CALL GetNetsNumber(void) { return Registry().Count(); }

const char* KOVA_CALL NetName(int index) { return Registry().KeyAt(index); }

int KOVA_CALL NetNumber(const char* key) { return Registry().IndexOf(key); }

int KOVA_CALL SizeOfNet(const char* key) {
  return WithNet(key, KOVA_UNKNOWN_KEY, [](Net& net) { return net.Size(); });
}

int KOVA_CALL GetInputVectorSize(const char* key) {
  return WithNet(key, KOVA_UNKNOWN_KEY,
                 [](Net& net) { return net.InputSize(); });
}

double KOVA_CALL GetSigma2(const char* key, int i) {
  return WithNet(key, double{KOVA_UNKNOWN_KEY}, [i](Net& net) {
    return net.HasNeuron(i) ? net.NeuronAt(i).Sigma2 : KOVA_BAD_INDEX;
  });
}

double KOVA_CALL GetMuElement(const char* key, int i, int k) {
  // A coordinate can equal an error code, so failure is reported as NaN instead.
  return WithNet(key, kNaN, [i, k](Net& net) {
    return net.HasNeuron(i) && net.HasCoordinate(k) ? net.Mu(i, k) : kNaN;
  });
}

double KOVA_CALL GetXElement(const char* key, int k) {
  return WithNet(key, kNaN, [k](Net& net) {
    return net.HasCoordinate(k) ? net.X(k) : kNaN;
  });
}

int KOVA_CALL GetA(const char* key, int i) {
  return WithNet(key, KOVA_UNKNOWN_KEY, [i](Net& net) {
    return net.HasNeuron(i) ? net.NeuronAt(i).A : KOVA_BAD_INDEX;
  });
}

double KOVA_CALL Getw(const char* key, int i) {
  return WithNet(key, double{KOVA_UNKNOWN_KEY}, [i](Net& net) {
    return net.HasNeuron(i) ? net.NeuronAt(i).w : KOVA_BAD_INDEX;
  });
}

int KOVA_CALL SaveNet(const char* key, char* buffer, int capacity) {
  return WithNet(key, KOVA_UNKNOWN_KEY, [=](Net& net) {
    if (capacity < 0) return KOVA_BAD_ARGUMENT;
    const uint64_t size = kova::SnapshotSize(net);
    // Compared while still 64 bits wide, so the narrowing below cannot overflow.
    if (size > INT_MAX) return KOVA_TOO_LARGE;
    const int n = static_cast<int>(size);
    // A null or short buffer is left untouched and the needed size is still returned. If n is 500,
    // capacity 499 writes nothing and 500 writes the snapshot; a result above capacity tells the
    // caller to retry with more room. The size can change between two calls, as the network is
    // unlocked in between.
    if (buffer != nullptr && capacity >= n) {
      kova::WriteSnapshot(net, reinterpret_cast<unsigned char*>(buffer));
    }
    return n;
  });
}

double KOVA_CALL LoadNet(const char* key, const char* buffer, int size) {
  const kova::FpEnvGuard fpEnv;
  if (buffer == nullptr || size < 0) return KOVA_BAD_ARGUMENT;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
  return kova::CatchingNoMemory([&] {
    // The network is rebuilt before the registry is involved, so a damaged or newer snapshot
    // changes nothing there.
    kova::Restored restored =
        kova::RestoreSnapshot(key, bytes, static_cast<std::size_t>(size));
    switch (restored.fault) {
      case kova::SnapshotFault::kDamaged:
        return double{KOVA_BAD_ARGUMENT};
      case kova::SnapshotFault::kNewer:
        return double{KOVA_NEWER_VERSION};
      case kova::SnapshotFault::kNone:
        break;
    }
    // The restored network is added even when key is already registered; it replaces none.
    return static_cast<double>(Registry().Append(std::move(*restored.net)));
  });
}

}  // extern "C"
