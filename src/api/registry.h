// The process-wide registry of networks and the lookup of keys.
#pragma once

#include <vector>

#include "net/net.h"

namespace kova {

// Networks in creation order; a network's index is its position. Keys are
// compared by address only.
class NetRegistry {
 public:
  int Count() const noexcept { return static_cast<int>(nets_.size()); }
  bool HasIndex(int index) const noexcept {
    return index >= 0 && index < Count();
  }
  const char* KeyAt(int index) const noexcept { return nets_[index].Key(); }

  // The lowest index registered under key, or -1.
  int IndexOf(const char* key) const noexcept;
  // The network registered first under key, or null.
  Net* Find(const char* key) noexcept;

  // Throws std::bad_alloc, leaving the registry as it was.
  void Append(Net net);
  // Later networks move down one index.
  void RemoveAt(int index) noexcept;

 private:
  std::vector<Net> nets_;
};

NetRegistry& Registry() noexcept;

}  // namespace kova
