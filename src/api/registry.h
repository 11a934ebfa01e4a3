// The process-wide registry of networks and the lookup of keys.
#pragma once

#include <unordered_map>
#include <vector>

#include "net/net.h"

namespace kova {

// Networks in creation order; a network's index is its position. Keys are
// compared by address only, and resolved through a map from each registered
// address to the lowest index holding it, so that lookup does not depend on
// how many networks there are.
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
  // Later networks move down one index. Allocates nothing.
  void RemoveAt(int index) noexcept;

 private:
  // The lowest index at or above `from` whose key is key, or -1.
  int ScanFor(const char* key, int from) const noexcept;

  std::vector<Net> nets_;
  std::unordered_map<const char*, int> lowest_;
};

NetRegistry& Registry() noexcept;

}  // namespace kova
