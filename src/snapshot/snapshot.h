// A network's whole state as a run of bytes that any build on any platform
// reads back into the same network; the layout is described in
// docs/snapshot-format.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "net/net.h"

namespace kova {

// The version of the layout this build writes, and the newest it reads.
constexpr uint32_t kSnapshotVersion = 1;

// Bytes the snapshot of net takes.
uint64_t SnapshotSize(const Net& net) noexcept;
// Writes SnapshotSize(net) bytes to out.
void WriteSnapshot(const Net& net, unsigned char* out) noexcept;

enum class SnapshotFault {
  kNone,
  kDamaged,  // not a complete, intact snapshot, or one holding a state no
             // network can reach
  kNewer,    // an intact snapshot of a later version of the layout
};

// Checks bytes[0..size) in full: sizes before anything else, then the
// checksum, the version and every value. Reads nothing outside them.
SnapshotFault CheckSnapshot(const unsigned char* bytes,
                            std::size_t size) noexcept;

// What a run of bytes restores to: the network, where fault is kNone.
struct Restored {
  SnapshotFault fault;
  std::optional<Net> net;
};

// Checks bytes[0..size) in full, as CheckSnapshot does, and only where they
// pass restores the network they hold, registered under key. Reads nothing
// outside them. Throws std::bad_alloc, after the check only.
Restored RestoreSnapshot(const char* key, const unsigned char* bytes,
                         std::size_t size);

}  // namespace kova
