// Writing a snapshot.
#include "snapshot/crc32c.h"
#include "snapshot/layout.h"
#include "snapshot/little_endian.h"
#include "snapshot/snapshot.h"

namespace kova {

using layout::kMagic;

// With one input and two neurons, for example, this is 12 + 44 + 8 + 2 * 32 + 4 = 132 bytes.
uint64_t SnapshotSize(const Net& net) noexcept {
  return layout::SizeFor(net.InputSize(), net.Size());
}

void WriteSnapshot(const Net& net, unsigned char* out) noexcept {
  LittleEndianWriter w(out);
  w.U32(kMagic);
  w.U32(kSnapshotVersion);
  // The length counts the trailing checksum too, as ReadSnapshot compares it with the whole size
  // it is given.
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
  // Measured before the checksum is written, which therefore covers the preamble but not itself.
  const std::size_t body = static_cast<std::size_t>(w.Position() - out);
  w.U32(Crc32c(out, body));
}

}  // namespace kova
