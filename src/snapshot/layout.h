// The layout of version 1 of the snapshot (docs/snapshot-format.md): its
// sizes, which the writer uses too, and the reading of its fields, which the
// checker and the restorer share.
#pragma once

#include <cstddef>
#include <cstdint>

#include "net/net.h"
#include "snapshot/little_endian.h"

namespace kova {
namespace layout {

constexpr uint32_t kMagic = 0x41564F4Bu;  // "KOVA" in the byte order written
// Magic, version and total size; every version begins with them.
constexpr std::size_t kPreamble = 4 + 4 + 4;
constexpr std::size_t kChecksum = 4;
// InputSize, Overlap, Threshold, WeakLimit, MaxAge, Target, neuron count.
constexpr std::size_t kNetFields = 4 + 8 + 8 + 8 + 4 + 8 + 4;
constexpr std::size_t kFixed = kPreamble + kNetFields + kChecksum;
// Born, Sigma2, A, w; the centre comes on top.
constexpr std::size_t kNeuronFields = 4 + 8 + 4 + 8;

inline uint64_t SizeFor(int32_t inputSize, int32_t neurons) noexcept {
  const uint64_t coordinates = 8 * static_cast<uint64_t>(inputSize);
  return kFixed + coordinates +
         static_cast<uint64_t>(neurons) * (kNeuronFields + coordinates);
}

// The fields of version 1 after the preamble, as read.
struct Header {
  int32_t inputSize;
  double overlap, threshold, weakLimit;
  int32_t maxAge;
  double target;
  int32_t neurons;
};

inline Header ReadHeader(LittleEndianReader& in) noexcept {
  Header h;
  h.inputSize = in.I32();
  h.overlap = in.F64();
  h.threshold = in.F64();
  h.weakLimit = in.F64();
  h.maxAge = in.I32();
  h.target = in.F64();
  h.neurons = in.I32();
  return h;
}

inline Neuron ReadNeuron(LittleEndianReader& in, int32_t inputSize,
                         double* mu) noexcept {
  Neuron n;
  n.Born = in.I32();
  for (int32_t k = 0; k < inputSize; ++k) mu[k] = in.F64();
  n.Sigma2 = in.F64();
  n.A = in.I32();
  n.w = in.F64();
  return n;
}

}  // namespace layout
}  // namespace kova
