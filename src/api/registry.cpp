#include "api/registry.h"

#include <utility>

namespace kova {

namespace {
// Constructed empty when the library is loaded, released with every network
// when it is unloaded.
NetRegistry registry;
}  // namespace

NetRegistry& Registry() noexcept { return registry; }

int NetRegistry::IndexOf(const char* key) const noexcept {
  for (int i = 0; i < Count(); ++i) {
    if (nets_[i].Key() == key) return i;
  }
  return -1;
}

Net* NetRegistry::Find(const char* key) noexcept {
  const int index = IndexOf(key);
  return index < 0 ? nullptr : &nets_[index];
}

void NetRegistry::Append(Net net) { nets_.push_back(std::move(net)); }

void NetRegistry::RemoveAt(int index) noexcept {
  nets_.erase(nets_.begin() + index);
}

}  // namespace kova
