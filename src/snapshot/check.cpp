// Checking a snapshot in full before anything is restored from it.
#include "snapshot/read-inl.h"
#include "snapshot/snapshot.h"

namespace kova {

namespace {

// Takes no value: the check only.
struct Discard {
  void Begin(const layout::Header&, const double* /*x*/) noexcept {}
  void Add(const Neuron&, const double* /*mu*/) noexcept {}
};

}  // namespace

SnapshotFault CheckSnapshot(const unsigned char* bytes,
                            std::size_t size) noexcept {
  Discard nothing;
  return reading::ReadSnapshot(bytes, size, nothing);
}

}  // namespace kova
