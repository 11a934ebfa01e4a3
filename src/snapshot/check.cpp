// Checking a snapshot in full before anything is restored from it.
#include <array>
#include <climits>
#include <cmath>

#include "snapshot/crc32c.h"
#include "snapshot/layout.h"
#include "snapshot/little_endian.h"
#include "snapshot/snapshot.h"

namespace kova {

using layout::Header;
using layout::kChecksum;
using layout::kFixed;
using layout::kMagic;
using layout::kPreamble;
using layout::ReadHeader;
using layout::ReadNeuron;
using layout::SizeFor;

namespace {

// Target is always an int converted to double.
bool IsTarget(double v) noexcept {
  return v >= INT32_MIN && v <= INT32_MAX && std::trunc(v) == v;
}

// Widths start at InitialSigma2 and the width rule only lowers them, never
// below +0.0; weights are shares of the hit sum.
bool IsNeuron(const Neuron& n) noexcept {
  return !std::signbit(n.Sigma2) && n.Sigma2 <= InitialSigma2 && n.A >= 0 &&
         n.w >= 0.0 && n.w <= 1.0;
}

// Every value of an intact version 1 body, whose sizes agree with its length.
bool AreValues(const Header& h, LittleEndianReader in) noexcept {
  if (!AreParameters(h.overlap, h.threshold, h.weakLimit) ||
      !IsTarget(h.target))
    return false;
  in.Skip(8 * static_cast<std::size_t>(h.inputSize));  // X may hold anything
  std::array<double, MaxInputs> mu;
  for (int32_t i = 0; i < h.neurons; ++i) {
    const Neuron n = ReadNeuron(in, h.inputSize, mu.data());
    if (!IsNeuron(n) ||
        !AreFinite(mu.data(), static_cast<std::size_t>(h.inputSize)))
      return false;
  }
  return true;
}

}  // namespace

// The order matters: the length is checked before any field that counts
// bytes is trusted, the checksum before the version (so that a flipped bit
// in the version reads as damage), and the sizes of this version's body
// against the length before its values are read.
SnapshotFault CheckSnapshot(const unsigned char* bytes,
                            std::size_t size) noexcept {
  if (size < kPreamble + kChecksum) return SnapshotFault::kDamaged;
  LittleEndianReader in(bytes);
  const uint32_t magic = in.U32();
  const uint32_t version = in.U32();
  const uint32_t length = in.U32();
  if (magic != kMagic || length != size) return SnapshotFault::kDamaged;
  LittleEndianReader stored(bytes + size - kChecksum);
  if (stored.U32() != Crc32c(bytes, size - kChecksum))
    return SnapshotFault::kDamaged;
  if (version > kSnapshotVersion) return SnapshotFault::kNewer;
  if (version != kSnapshotVersion || size < kFixed)
    return SnapshotFault::kDamaged;
  const Header h = ReadHeader(in);
  if (!IsInputSize(h.inputSize) || h.neurons < 0 ||
      SizeFor(h.inputSize, h.neurons) != size)
    return SnapshotFault::kDamaged;
  return AreValues(h, in) ? SnapshotFault::kNone : SnapshotFault::kDamaged;
}

}  // namespace kova
