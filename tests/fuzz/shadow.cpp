/*
 * Mirrors the library's registry in a vector kept in the same order, and compares the two through
 * the entry points. Creation appends and destruction erases the first match, so a key registered
 * twice addresses its lowest index and hides the later entry. Each reread replaces the stored
 * state, which becomes the baseline for the next comparison.
 */
#include "shadow.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kova.h"

void Fail(const std::string& what) {
  std::fprintf(stderr, "kova_fuzzer: %s\n", what.c_str());
  std::abort();
}

void CheckSame(const observed::Net& expected, const observed::Net& actual,
               const char* what) {
  const std::string d = observed::ShownDifference(expected, actual);
  if (!d.empty()) Fail(std::string(what) + ": " + d);
}

namespace {

// A NaN width or weight fails too, since ordered comparisons with NaN are false.
void CheckNeuron(const observed::Neuron& n) {
  Check(n.sigma2 >= 0.0 && n.sigma2 <= KOVA_INITIAL_SIGMA2,
        "width outside [0, 50]");
  Check(n.a >= 0, "negative hit count");
  Check(n.w >= 0.0 && n.w <= 1.0, "weight outside [0, 1]");
  for (double m : n.mu) Check(std::isfinite(m), "centre not finite");
}

}  // namespace

// Compares pointers, not text, so callers must pass the same pointer they registered.
int Shadow::IndexOf(const char* key) const {
  for (int i = 0; i < Count(); ++i) {
    if (nets_[i].key == key) return i;
  }
  return -1;
}

// The pointer goes stale once a network is added or erased.
Tracked* Shadow::Find(const char* key) {
  const int index = IndexOf(key);
  return index < 0 ? nullptr : &nets_[index];
}

void Shadow::Created(const char* key, int inputSize, double threshold,
                     double weakLimit, int maxAge) {
  // A duplicate key is not read back here, because the key still addresses the earlier entry.
  const bool reachable = IndexOf(key) < 0;
  const observed::Net fresh{
      key,
      reachable,
      inputSize,
      std::vector<double>(static_cast<std::size_t>(inputSize), 0.0),
      {},
      {}};
  nets_.push_back({key, inputSize, threshold, weakLimit, maxAge, {}, fresh});
  if (reachable) CheckUnchanged(nets_.back());
}

// The key must be registered. With keys a, b, a, destroying a leaves b, a and uncovers the last
// one.
void Shadow::Destroyed(const char* key) {
  nets_.erase(nets_.begin() + IndexOf(key));
  if (Tracked* uncovered = Find(key)) {
    uncovered->state.reachable = true;
    CheckUnchanged(*uncovered);
  }
}

observed::Net Shadow::Reread(Tracked& net) {
  observed::Net before = net.state;
  net.state = observed::ReadNet(net.key);
  Check(net.state.inputSize == net.inputSize, "InputSize changed");
  // Callers must update born before rereading, or a legitimate change in neuron count fails here.
  Check(net.state.neurons.size() == net.born.size(),
        "neuron count differs from what the calls did");
  for (const observed::Neuron& n : net.state.neurons) CheckNeuron(n);
  return before;
}

void Shadow::CheckUnchanged(Tracked& net) {
  const observed::Net before = Reread(net);
  CheckSame(before, net.state, "a call changed what it must not");
}

void Shadow::CheckRegistry(const char* const* keys, int keyCount) const {
  Check(GetNetsNumber() == Count(), "GetNetsNumber");
  for (int i = 0; i < Count(); ++i) {
    Check(NetName(i) == nets_[i].key, "NetName inside the registry");
  }
  Check(NetName(-1) == nullptr && NetName(Count()) == nullptr,
        "NetName outside the registry");
  for (int k = 0; k < keyCount; ++k) {
    Check(NetNumber(keys[k]) == IndexOf(keys[k]), "NetNumber");
  }
}

void Shadow::CheckEveryNetwork() {
  for (int i = 0; i < Count(); ++i) {
    if (IndexOf(nets_[i].key) == i) CheckUnchanged(nets_[i]);
  }
}

void Shadow::DestroyAll() {
  while (!nets_.empty()) {
    // The front key resolves to index 0, so both sides drop the same entry; with three networks,
    // DestroyNet must return 2.
    Check(DestroyNet(nets_.front().key) == Count() - 1, "DestroyNet count");
    nets_.erase(nets_.begin());
  }
  Check(GetNetsNumber() == 0, "registry not empty after destroying all");
}
