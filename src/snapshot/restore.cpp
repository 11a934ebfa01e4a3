// Restoring the network of a snapshot, once it is checked.
#include <cstddef>
#include <vector>

#include "snapshot/read-inl.h"
#include "snapshot/snapshot.h"

namespace kova {

namespace {

// Gathers the network a snapshot records as the pass reads it.
class Collect {
 public:
  void Begin(const layout::Header& h, const double* x) {
    header_ = h;
    const auto coordinates = static_cast<std::size_t>(h.inputSize);
    const auto neurons = static_cast<std::size_t>(h.neurons);
    state_.target = h.target;
    state_.x.assign(x, x + coordinates);
    state_.neurons.reserve(neurons);
    state_.centres.reserve(neurons * coordinates);
  }
  void Add(const Neuron& n, const double* mu) {
    state_.neurons.push_back(n);
    state_.centres.insert(state_.centres.end(), mu, mu + header_.inputSize);
  }
  Net Build(const char* key) const {
    return Net(key, header_.inputSize, header_.overlap, header_.threshold,
               header_.weakLimit, header_.maxAge, state_);
  }

 private:
  layout::Header header_{};
  RecordedState state_{0.0, {}, {}, {}};
};

}  // namespace

// The first check allocates nothing, so that bytes that do not pass cost no
// memory; the second pass restores only what it checks itself.
Restored RestoreSnapshot(const char* key, const unsigned char* bytes,
                         std::size_t size) {
  SnapshotFault fault = CheckSnapshot(bytes, size);
  if (fault != SnapshotFault::kNone) return {fault, std::nullopt};
  Collect collect;
  fault = reading::ReadSnapshot(bytes, size, collect);
  if (fault != SnapshotFault::kNone) return {fault, std::nullopt};
  return {fault, collect.Build(key)};
}

}  // namespace kova
