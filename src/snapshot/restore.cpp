// Restoring the network of a snapshot, once it is checked.
#include <cstddef>
#include <vector>

#include "snapshot/layout.h"
#include "snapshot/little_endian.h"
#include "snapshot/snapshot.h"

namespace kova {

using layout::Header;
using layout::kPreamble;
using layout::ReadHeader;
using layout::ReadNeuron;

namespace {

// The network of bytes that CheckSnapshot accepted.
Net Rebuild(const char* key, const unsigned char* bytes) {
  LittleEndianReader in(bytes);
  in.Skip(kPreamble);
  const Header h = ReadHeader(in);
  const auto coordinates = static_cast<std::size_t>(h.inputSize);
  const auto neurons = static_cast<std::size_t>(h.neurons);
  RecordedState state{h.target, std::vector<double>(coordinates),
                      std::vector<Neuron>(neurons),
                      std::vector<double>(neurons * coordinates)};
  for (double& v : state.x) v = in.F64();
  for (std::size_t i = 0; i < neurons; ++i) {
    state.neurons[i] =
        ReadNeuron(in, h.inputSize, state.centres.data() + i * coordinates);
  }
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
