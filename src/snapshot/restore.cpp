// Restoring the network of a snapshot, once it is checked.
#include <algorithm>
#include <cstddef>
#include <vector>

#include "snapshot/layout.h"
#include "snapshot/little_endian.h"
#include "snapshot/snapshot.h"

namespace kova {

using layout::Header;
using layout::ReadHeader;
using layout::ReadNeuron;

namespace {

// The latest birth: what a version 1 snapshot, which does not hold the last
// time stamp, tells of it; 0 without neurons.
int32_t LatestBirth(const std::vector<Neuron>& neurons) noexcept {
  if (neurons.empty()) return 0;
  return std::max_element(
             neurons.begin(), neurons.end(),
             [](const Neuron& a, const Neuron& b) { return a.Born < b.Born; })
      ->Born;
}

// The network of bytes that CheckSnapshot accepted.
Net Rebuild(const char* key, const unsigned char* bytes) {
  LittleEndianReader in(bytes);
  in.Skip(4);
  const uint32_t version = in.U32();
  in.Skip(4);
  const Header h = ReadHeader(in, version);
  const auto coordinates = static_cast<std::size_t>(h.inputSize);
  const auto neurons = static_cast<std::size_t>(h.neurons);
  RecordedState state{h.target, h.lastTime, std::vector<double>(coordinates),
                      std::vector<Neuron>(neurons),
                      std::vector<double>(neurons * coordinates)};
  for (double& v : state.x) v = in.F64();
  for (std::size_t i = 0; i < neurons; ++i) {
    state.neurons[i] =
        ReadNeuron(in, h.inputSize, state.centres.data() + i * coordinates);
  }
  if (version == 1) state.lastTime = LatestBirth(state.neurons);
  return Net(key, h.inputSize, h.overlap, h.threshold, h.weakLimit, h.maxAge,
             state);
}

}  // namespace

Restored RestoreSnapshot(const char* key, const unsigned char* bytes,
                         std::size_t size) {
  const SnapshotFault fault = CheckSnapshot(bytes, size);
  if (fault != SnapshotFault::kNone) return {fault, std::nullopt};
  return {fault, Rebuild(key, bytes)};
}

}  // namespace kova
