// Writing, checking and restoring snapshots.
#include "net/snapshot.h"

#include <array>
#include <climits>
#include <cmath>
#include <optional>
#include <utility>

#include "net/little_endian.h"
#include "net/read_once.h"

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

// Reads a snapshot field by field from the host's buffer. Each field's bytes
// are copied out once, added to the checksum and decoded from the copy, so
// that the values are the bytes the checksum covers even when the buffer
// changes meanwhile.
class SnapshotReader {
 public:
  explicit SnapshotReader(const unsigned char* in) noexcept : in_(in) {}

  uint32_t U32() noexcept { return Field(4).U32(); }
  int32_t I32() noexcept { return Field(4).I32(); }
  double F64() noexcept { return Field(8).F64(); }
  void F64s(double* v, int32_t n) noexcept {
    LittleEndianReader copy = Field(8 * static_cast<std::size_t>(n));
    for (int32_t k = 0; k < n; ++k) v[k] = copy.F64();
  }
  // For a layout this build cannot read: the checksum only.
  void SkipChecked(std::size_t n) noexcept {
    crc_.Add(in_, n);
    in_ += n;
  }
  // Reads the stored checksum, which the checksum does not cover.
  bool ChecksumHolds() noexcept {
    const uint32_t computed = crc_.Value();
    return Field(kChecksum).U32() == computed;
  }

 private:
  LittleEndianReader Field(std::size_t n) noexcept {
    CopyOnce(copy_.data(), in_, n);
    in_ += n;
    crc_.Add(copy_.data(), n);
    return LittleEndianReader(copy_.data());
  }

  const unsigned char* in_;
  Crc32cOfRuns crc_;
  std::array<unsigned char, 8 * MaxInputs> copy_;
};

// The fields of version 1 after the preamble, as read.
struct Header {
  int32_t inputSize;
  double overlap, threshold, weakLimit;
  int32_t maxAge;
  double target;
  int32_t neurons;
};

Header ReadHeader(SnapshotReader& in) noexcept {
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

Neuron ReadNeuron(SnapshotReader& in, int32_t inputSize, double* mu) noexcept {
  Neuron n;
  n.Born = in.I32();
  in.F64s(mu, inputSize);
  n.Sigma2 = in.F64();
  n.A = in.I32();
  n.w = in.F64();
  return n;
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
// snapshot holds fewer than 2^26 neurons (each takes 32 bytes or more of at
// most INT_MAX), so (n - 1) u < 2^-27 and the sum is below 1 + 3 n u. The
// bound n 2^-51 = 4 n u is exact in double, and so is sum - 1.0 for sums
// from 0.5 to 2 (above 2 it exceeds 1, and the bound does not). No lower
// bound holds: removing neurons takes their weights away, and a network that
// never ran CW has weights 0.0 only.
bool AreWeights(double sum, int32_t n) noexcept {
  return sum - 1.0 <= n * 0x1p-51;
}

// Takes the values of a snapshot as they are read: nothing, when it is only
// checked.
struct Discard {
  void Begin(const Header&, const double* /*x*/) noexcept {}
  void Add(const Neuron&, const double* /*mu*/) noexcept {}
};

// Builds the network a snapshot holds.
class Rebuild {
 public:
  explicit Rebuild(const char* key) noexcept : key_(key) {}

  void Begin(const Header& h, const double* x) {
    net_.emplace(key_, h.inputSize, h.overlap, h.threshold, h.weakLimit,
                 h.maxAge);
    net_->ReserveNeurons(h.neurons);
    net_->RecordTarget(h.target);
    net_->Stage(x);
  }
  void Add(const Neuron& n, const double* mu) noexcept {
    net_->AppendNeuron(n, mu);
  }
  std::optional<Net>& Result() noexcept { return net_; }

 private:
  const char* key_;
  std::optional<Net> net_;
};

// Reads bytes[0..size) once, in order, giving the values to the sink, and
// says whether they are one intact snapshot of a state a network can have.
// The length is checked before any field that counts bytes is trusted, the
// sizes of this version's body against it before its values are read, and
// the checksum of a newer version before the version is believed (so that a
// flipped bit in the version reads as damage). Throws what the sink throws.
template <typename Sink>
SnapshotFault ReadSnapshot(const unsigned char* bytes, std::size_t size,
                           Sink& sink) {
  if (size < kPreamble + kChecksum) return SnapshotFault::kDamaged;
  SnapshotReader in(bytes);
  const uint32_t magic = in.U32();
  const uint32_t version = in.U32();
  const uint32_t length = in.U32();
  if (magic != kMagic || length != size) return SnapshotFault::kDamaged;
  if (version > kSnapshotVersion) {
    in.SkipChecked(size - kPreamble - kChecksum);
    return in.ChecksumHolds() ? SnapshotFault::kNewer : SnapshotFault::kDamaged;
  }
  if (version != kSnapshotVersion || size < kFixed)
    return SnapshotFault::kDamaged;
  const Header h = ReadHeader(in);
  if (!IsInputSize(h.inputSize) || h.neurons < 0 ||
      SizeFor(h.inputSize, h.neurons) != size ||
      !AreParameters(h.overlap, h.threshold, h.weakLimit) ||
      !IsTarget(h.target))
    return SnapshotFault::kDamaged;
  std::array<double, MaxInputs> v;
  in.F64s(v.data(), h.inputSize);  // X may hold anything
  sink.Begin(h, v.data());
  double weights = 0.0;
  for (int32_t i = 0; i < h.neurons; ++i) {
    const Neuron n = ReadNeuron(in, h.inputSize, v.data());
    if (!IsNeuron(n) || !AreFinite(v.data(), h.inputSize))
      return SnapshotFault::kDamaged;
    weights += n.w;
    sink.Add(n, v.data());
  }
  if (!AreWeights(weights, h.neurons)) return SnapshotFault::kDamaged;
  return in.ChecksumHolds() ? SnapshotFault::kNone : SnapshotFault::kDamaged;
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

SnapshotFault CheckSnapshot(const unsigned char* bytes,
                            std::size_t size) noexcept {
  Discard nothing;
  return ReadSnapshot(bytes, size, nothing);
}

std::optional<Net> RestoreSnapshot(const char* key, const unsigned char* bytes,
                                   std::size_t size) {
  Rebuild rebuild(key);
  if (ReadSnapshot(bytes, size, rebuild) != SnapshotFault::kNone) return {};
  return std::move(rebuild.Result());
}

}  // namespace kova
