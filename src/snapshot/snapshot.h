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

// Checks bytes[0..size) in full: sizes, checksum, version and every value.
// Reads nothing outside them, and allocates nothing.
SnapshotFault CheckSnapshot(const unsigned char* bytes,
                            std::size_t size) noexcept;

// What a run of bytes restores to: the network, where fault is kNone.
struct Restored {
  SnapshotFault fault;
  std::optional<Net> net;
};

// Checks bytes[0..size) in full, as CheckSnapshot does, and only where they
// pass restores the network they hold, registered under key, reading them
// once more and checking them again as it goes: each byte of that reading is
// read once, so that what is restored is what was checked even when the
// bytes change meanwhile (kDamaged or kNewer then, should they no longer
// pass). Reads nothing outside them. Throws std::bad_alloc, after the first
// check only.
Restored RestoreSnapshot(const char* key, const unsigned char* bytes,
                         std::size_t size);

}  // namespace kova
