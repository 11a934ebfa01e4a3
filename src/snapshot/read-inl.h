// Reading a snapshot in one pass that checks it in full, for the checker and
// the restorer: each gives the pass a sink for the values it reads.
#pragma once

#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "net/net.h"
#include "net/read_once.h"
#include "snapshot/crc32c.h"
#include "snapshot/layout.h"
#include "snapshot/little_endian.h"
#include "snapshot/snapshot.h"

namespace kova {
namespace reading {

// Reads a snapshot record by record (the preamble, the network's fields, X,
// each neuron) from the host's buffer. Each record's bytes are copied out
// once, added to the checksum and decoded from the copy, so that the values
// are the bytes the checksum covers even when the buffer changes meanwhile.
class SnapshotReader {
 public:
  explicit SnapshotReader(const unsigned char* in) noexcept : in_(in) {}

  // The next n bytes, at most one neuron's, to decode.
  LittleEndianReader Record(std::size_t n) noexcept {
    CopyOnce(copy_.data(), in_, n);
    in_ += n;
    crc_.Add(copy_.data(), n);
    return LittleEndianReader(copy_.data());
  }
  // For a layout this build cannot read: the checksum only.
  void SkipChecked(std::size_t n) noexcept {
    crc_.Add(in_, n);
    in_ += n;
  }
  // Reads the stored checksum, which the checksum does not cover.
  bool ChecksumHolds() noexcept {
    CopyOnce(copy_.data(), in_, layout::kChecksum);
    return LittleEndianReader(copy_.data()).U32() == crc_.Value();
  }

 private:
  const unsigned char* in_;
  Crc32cOfRuns crc_;
  std::array<unsigned char, layout::kNeuronFields + 8 * MaxInputs> copy_;
};

// Target is always an int converted to double. The round trip through int
// is SSE2's own conversion; std::trunc would be the runtime's, on the x87
// unit.
inline bool IsTarget(double v) noexcept {
  return v >= INT32_MIN && v <= INT32_MAX &&
         static_cast<double>(static_cast<int32_t>(v)) == v;
}

// Widths start at InitialSigma2 and the width rule only lowers them, never
// below +0.0; weights are shares of the hit sum.
inline bool IsNeuron(const Neuron& n) noexcept {
  return !std::signbit(n.Sigma2) && n.Sigma2 <= InitialSigma2 && n.A >= 0 &&
         n.w >= 0.0 && n.w <= 1.0;
}

// Whether n weights whose sum, added in index order, is `sum` can be those
// of a network.
//
// CW sets w_i = fl(a_i / S) for every neuron, S the hit counts added in index
// order in double. Afterwards neurons are only removed with their weights or
// appended with weight 0.0 (and a CW that finds no hit changes nothing), so
// the weights of a network are 0.0 or those that one CW gave a subset of its
// neurons. Rounding is monotonic and adding a count never lowers the running
// sum, so S is at least T, the hit counts of that subset alone added in
// order: with m <= n terms and u = 2^-53, T >= (1 - (m - 1) u) times their
// exact sum. So the weights sum exactly to at most (1 + u) / (1 - (n - 1) u),
// and adding them in order multiplies that by at most (1 + u)^(n - 1). A
// snapshot holds fewer than 2^27 neurons (each takes 32 bytes or more of a
// length below 2^32), so (n - 1) u < 2^-26 and the sum is below 1 + 3 n u.
// The bound n 2^-51 = 4 n u is exact in double, and so is sum - 1.0 for sums
// from 0.5 to 2 (above 2 it exceeds 1, and the bound does not). No lower
// bound holds: removing neurons takes their weights away, and a network that
// never ran CW has weights 0.0 only.
inline bool AreWeights(double sum, int32_t n) noexcept {
  return sum - 1.0 <= n * 0x1p-51;
}

// Reads bytes[0..size) once, in order, giving the values to the sink, and
// says whether they are one intact snapshot of a state a network can have.
// The length is checked before any field that counts bytes is trusted, the
// sizes of this version's body against it before its values are read, and
// the checksum of a newer version before the version is believed (so that a
// flipped bit in the version reads as damage). The sink has
// Begin(header, x), called once the header passed, and Add(neuron, centre)
// for each neuron; ReadSnapshot throws what they throw.
template <typename Sink>
SnapshotFault ReadSnapshot(const unsigned char* bytes, std::size_t size,
                           Sink& sink) {
  using layout::kChecksum;
  using layout::kPreamble;
  if (size < kPreamble + kChecksum) return SnapshotFault::kDamaged;
  SnapshotReader in(bytes);
  LittleEndianReader preamble = in.Record(kPreamble);
  const uint32_t magic = preamble.U32();
  const uint32_t version = preamble.U32();
  const uint32_t length = preamble.U32();
  if (magic != layout::kMagic || length != size) return SnapshotFault::kDamaged;
  if (version > kSnapshotVersion) {
    in.SkipChecked(size - kPreamble - kChecksum);
    return in.ChecksumHolds() ? SnapshotFault::kNewer : SnapshotFault::kDamaged;
  }
  if (version != kSnapshotVersion || size < layout::kFixed)
    return SnapshotFault::kDamaged;
  LittleEndianReader fields = in.Record(layout::kNetFields);
  const layout::Header h = layout::ReadHeader(fields);
  if (!IsInputSize(h.inputSize) || h.neurons < 0 ||
      layout::SizeFor(h.inputSize, h.neurons) != size ||
      !AreParameters(h.overlap, h.threshold, h.weakLimit) ||
      !IsTarget(h.target))
    return SnapshotFault::kDamaged;
  const auto coordinates = static_cast<std::size_t>(h.inputSize);
  std::array<double, MaxInputs> v;
  LittleEndianReader x = in.Record(8 * coordinates);
  for (std::size_t k = 0; k < coordinates; ++k) v[k] = x.F64();
  sink.Begin(h, v.data());  // X may hold anything
  double weights = 0.0;
  for (int32_t i = 0; i < h.neurons; ++i) {
    LittleEndianReader record =
        in.Record(layout::kNeuronFields + 8 * coordinates);
    const Neuron n = layout::ReadNeuron(record, h.inputSize, v.data());
    if (!IsNeuron(n) || !AreFinite(v.data(), coordinates))
      return SnapshotFault::kDamaged;
    weights += n.w;
    sink.Add(n, v.data());
  }
  if (!AreWeights(weights, h.neurons)) return SnapshotFault::kDamaged;
  return in.ChecksumHolds() ? SnapshotFault::kNone : SnapshotFault::kDamaged;
}

}  // namespace reading
}  // namespace kova
