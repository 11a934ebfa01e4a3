// Writing, checking and restoring snapshots.
#include "snapshot/snapshot.h"

#include <array>
#include <climits>
#include <cmath>

#include "snapshot/crc32c.h"
#include "snapshot/little_endian.h"

namespace kova {

namespace {

constexpr uint32_t kMagic = 0x41564F4Bu;  // "KOVA" in the byte order written
// Magic, version and total size; every version begins with them.
constexpr std::size_t kPreamble = 4 + 4 + 4;
constexpr std::size_t kChecksum = 4;
// InputSize, Overlap, Threshold, WeakLimit, MaxAge, Target, neuron count.
constexpr std::size_t kNetFields = 4 + 8 + 8 + 8 + 4 + 8 + 4;
constexpr std::size_t kFixed = kPreamble + kNetFields + kChecksum;
// Born, Sigma2, A, w; the centre comes on top.
constexpr std::size_t kNeuronFields = 4 + 8 + 4 + 8;

uint64_t SizeFor(int32_t inputSize, int32_t neurons) noexcept {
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

Header ReadHeader(LittleEndianReader& in) noexcept {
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

Neuron ReadNeuron(LittleEndianReader& in, int32_t inputSize,
                  double* mu) noexcept {
  Neuron n;
  n.Born = in.I32();
  for (int32_t k = 0; k < inputSize; ++k) mu[k] = in.F64();
  n.Sigma2 = in.F64();
  n.A = in.I32();
  n.w = in.F64();
  return n;
}

bool AreFinite(const double* v, int32_t n) noexcept {
  for (int32_t k = 0; k < n; ++k) {
    if (!std::isfinite(v[k])) return false;
  }
  return true;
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
    if (!IsNeuron(n) || !AreFinite(mu.data(), h.inputSize)) return false;
  }
  return true;
}

}  // namespace

uint64_t SnapshotSize(const Net& net) noexcept {
  return SizeFor(net.InputSize(), net.Size());
}

void WriteSnapshot(const Net& net, unsigned char* out) noexcept {
  LittleEndianWriter w(out);
  w.U32(kMagic);
  w.U32(kSnapshotVersion);
  w.U32(static_cast<uint32_t>(SnapshotSize(net)));
  w.I32(net.InputSize());
  w.F64(net.Overlap());
  w.F64(net.Threshold());
  w.F64(net.WeakLimit());
  w.I32(net.MaxAge());
  w.F64(net.Target());
  w.I32(net.Size());
  for (int32_t k = 0; k < net.InputSize(); ++k) w.F64(net.X(k));
  for (int32_t i = 0; i < net.Size(); ++i) {
    const Neuron n = net.NeuronAt(i);
    w.I32(n.Born);
    for (int32_t k = 0; k < net.InputSize(); ++k) w.F64(net.Mu(i, k));
    w.F64(n.Sigma2);
    w.I32(n.A);
    w.F64(n.w);
  }
  const std::size_t body = static_cast<std::size_t>(w.Position() - out);
  w.U32(Crc32c(out, body));
}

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

Net RestoreSnapshot(const char* key, const unsigned char* bytes) {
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

}  // namespace kova
