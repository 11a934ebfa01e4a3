/*
 * Turns one network into a block of little-endian bytes and back. SaveNet writes a header, the
 * staged input, the neuron records and a closing checksum. LoadNet checks the frame, checksum,
 * version and size before Parse reads the values, and the registry grows only after all of that
 * has passed, so a refused snapshot changes nothing. Out and In do not know where their buffer
 * ends, so the size must be settled before they are used.
 */
#include "reference/snapshot_format.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "reference/reference.h"

namespace reference {

namespace {

constexpr int kBadArgument = -2;
constexpr int kNewerVersion = -4;
constexpr int kTooLarge = -5;
constexpr int kUnknownKey = -9999;
constexpr uint32_t kVersion = 1;

uint64_t SizeOf(int32_t inputSize, int32_t neurons) {
  // The 60 bytes are 56 of header and 4 of checksum. Two inputs and three neurons take 60 + 16 +
  // 40 * 3 = 196. Both arguments must be non-negative, as a negative one would convert to a huge
  // unsigned value.
  return 60 + 8 * uint64_t(inputSize) +
         (24 + 8 * uint64_t(inputSize)) * uint64_t(neurons);
}

class Out {
 public:
  explicit Out(unsigned char* p) : p_(p) {}
  // Shifting instead of copying memory makes the layout independent of the host: 0x01020304 is
  // written as 04 03 02 01.
  void Byte(unsigned v) { *p_++ = static_cast<unsigned char>(v & 0xFF); }
  void U32(uint32_t v) {
    Byte(v);
    Byte(v >> 8);
    Byte(v >> 16);
    Byte(v >> 24);
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F64(double v) {
    uint64_t bits;
    // The bits are copied as they are, so -0.0 and NaN payloads are kept.
    std::memcpy(&bits, &v, 8);
    U32(static_cast<uint32_t>(bits));
    U32(static_cast<uint32_t>(bits >> 32));
  }

 private:
  unsigned char* p_;
};

class In {
 public:
  explicit In(const unsigned char* p) : p_(p) {}
  uint32_t U32() {
    // The top byte is widened to unsigned before its shift, because as an int it could run into
    // the sign bit.
    const uint32_t v =
        p_[0] | p_[1] << 8 | p_[2] << 16 | static_cast<uint32_t>(p_[3]) << 24;
    p_ += 4;
    return v;
  }
  int32_t I32() {
    const uint32_t u = U32();
    // Avoids converting an out-of-range value: 0xFFFFFFFF gives -0 - 1 = -1, and 0x80000000 gives
    // INT_MIN without overflow.
    return u <= INT32_MAX ? static_cast<int32_t>(u)
                          : -static_cast<int32_t>(~u) - 1;
  }
  double F64() {
    // Read in a statement of its own so that the low half is sure to be taken first.
    const uint64_t low = U32();
    const uint64_t bits = low | uint64_t{U32()} << 32;
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
  }

 private:
  const unsigned char* p_;
};

// Parses a snapshot that passed the checks of steps 1 to 5 into net; false
// if a value is one no network can have.
bool Parse(const unsigned char* bytes, Net& net) {
  // Skips the magic, version and size, which LoadNet has already checked.
  In in(bytes + 12);
  net.InputSize = in.I32();
  net.Overlap = in.F64();
  net.Threshold = in.F64();
  net.WeakLimit = in.F64();
  net.MaxAge = in.I32();
  net.Target = in.F64();
  const int32_t n = in.I32();
  for (int k = 0; k < net.InputSize; ++k) net.X[k] = in.F64();
  if (!(net.Overlap > 0.0 && net.Overlap < 1.0) || std::isnan(net.Threshold) ||
      std::isnan(net.WeakLimit))
    return false;
  // TrainNet stores an int in Target, so only whole numbers in that range can occur; NaN fails the
  // comparisons.
  if (!(net.Target >= INT_MIN && net.Target <= INT_MAX &&
        std::floor(net.Target) == net.Target))
    return false;
  for (int32_t i = 0; i < n; ++i) {
    Neuron neuron{};
    neuron.Born = in.I32();
    for (int k = 0; k < net.InputSize; ++k) {
      neuron.Mu[k] = in.F64();
      if (!std::isfinite(neuron.Mu[k])) return false;
    }
    neuron.Sigma2 = in.F64();
    neuron.A = in.I32();
    neuron.w = in.F64();
    // Widths start at 50 and only shrink, and a twin's is +0.0, so the sign test refuses -0.0 as
    // well. The negated weight tests refuse NaN.
    if (std::isnan(neuron.Sigma2) || std::signbit(neuron.Sigma2) ||
        neuron.Sigma2 > 50.0 || neuron.A < 0 || !(neuron.w >= 0.0) ||
        !(neuron.w <= 1.0))
      return false;
    net.Neurons.push_back(neuron);
  }
  // No network's weights add up to more than 1 plus the rounding of its CW
  // and of the sum.
  double weights = 0.0;
  for (const Neuron& neuron : net.Neurons) weights += neuron.w;
  // For four neurons the allowance is 4 * 2^-51, about 1.8e-15.
  return weights <= 1.0 + std::ldexp(static_cast<double>(n), -51);
}

}  // namespace

uint32_t Crc32c(const unsigned char* data, std::size_t size) {
  uint32_t crc = 0xFFFFFFFF;
  for (std::size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      // The subtraction gives all ones when the low bit is set and zero otherwise, so the
      // polynomial is applied only for a set bit.
      crc = (crc >> 1) ^ (0x82F63B78 & (0u - (crc & 1)));
    }
  }
  return ~crc;
}

int SaveNet(const char* key, char* buffer, int capacity) {
  const int index = NetNumber(key);
  if (index < 0) return kUnknownKey;
  if (capacity < 0) return kBadArgument;
  const Net& net = NetRegistry()[index];
  const uint64_t size =
      SizeOf(net.InputSize, static_cast<int32_t>(net.Neurons.size()));
  if (size > INT_MAX) return kTooLarge;
  // A missing or short buffer is a size query, not an error: nothing is written, and the caller
  // must compare the result with its capacity.
  if (buffer == nullptr || static_cast<uint64_t>(capacity) < size) {
    return static_cast<int>(size);
  }
  auto* bytes = reinterpret_cast<unsigned char*>(buffer);
  Out out(bytes);
  out.Byte('K');
  out.Byte('O');
  out.Byte('V');
  out.Byte('A');
  out.U32(kVersion);
  out.U32(static_cast<uint32_t>(size));
  out.I32(net.InputSize);
  out.F64(net.Overlap);
  out.F64(net.Threshold);
  out.F64(net.WeakLimit);
  out.I32(net.MaxAge);
  out.F64(net.Target);
  out.I32(static_cast<int32_t>(net.Neurons.size()));
  for (int k = 0; k < net.InputSize; ++k) out.F64(net.X[k]);
  for (const Neuron& neuron : net.Neurons) {
    out.I32(neuron.Born);
    for (int k = 0; k < net.InputSize; ++k) out.F64(neuron.Mu[k]);
    out.F64(neuron.Sigma2);
    out.I32(neuron.A);
    out.F64(neuron.w);
  }
  // The checksum covers everything before it, including the size field, so it has to come last.
  out.U32(Crc32c(bytes, size - 4));
  return static_cast<int>(size);
}

double LoadNet(const char* key, const char* buffer, int size) {
  if (buffer == nullptr || size < 0) return kBadArgument;
  const auto* bytes = reinterpret_cast<const unsigned char*>(buffer);
  const auto length = static_cast<std::size_t>(size);
  // The minimum of 16 bytes keeps the reads of the magic, version, size and checksum inside the
  // buffer.
  if (length < 16 || std::memcmp(bytes, "KOVA", 4) != 0 ||
      In(bytes + 8).U32() != length)
    return kBadArgument;
  // Checked before the version, so damaged bytes are not reported as a newer format.
  if (In(bytes + length - 4).U32() != Crc32c(bytes, length - 4))
    return kBadArgument;
  const uint32_t version = In(bytes + 4).U32();
  if (version > kVersion) return kNewerVersion;
  // The length test must come before the neuron count is read at offset 52.
  if (version != kVersion || length < 60) return kBadArgument;
  const int32_t inputSize = In(bytes + 12).I32();
  const int32_t n = In(bytes + 52).I32();
  if (inputSize < 1 || inputSize > MaxInputs || n < 0 ||
      SizeOf(inputSize, n) != length)
    return kBadArgument;
  Net net{};
  if (!Parse(bytes, net)) return kBadArgument;
  // The key is not part of the snapshot. If it is already registered, the loaded network gets a
  // higher index and lookups still find the earlier one.
  net.Key = key;
  NetRegistry().push_back(net);
  return static_cast<double>(NetRegistry().size());
}

}  // namespace reference
