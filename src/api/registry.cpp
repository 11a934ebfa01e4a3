#include "api/registry.h"

#include <algorithm>
#include <type_traits>
#include <utility>

namespace kova {

// Moving networks (when the registry grows or closes a gap) must not throw.
static_assert(std::is_nothrow_move_constructible_v<Net> &&
              std::is_nothrow_move_assignable_v<Net>);

namespace {
// Constructed empty when the library is loaded, released with every network
// when it is unloaded.
NetRegistry registry;
}  // namespace

NetRegistry& Registry() noexcept { return registry; }

int NetRegistry::IndexOf(const char* key) const noexcept {
  const auto it = lowest_.find(key);
  return it == lowest_.end() ? -1 : it->second;
}

Net* NetRegistry::Find(const char* key) noexcept {
  const int index = IndexOf(key);
  return index < 0 ? nullptr : &nets_[index];
}

int NetRegistry::ScanFor(const char* key, int from) const noexcept {
  for (int i = from; i < Count(); ++i) {
    if (nets_[i].Key() == key) return i;
  }
  return -1;
}

// Every step that can throw comes before the first change: the vector grows
// first (its contents unchanged), then the map takes the key if it is new,
// and the final move into reserved room cannot fail.
void NetRegistry::Append(Net net) {
  if (nets_.size() == nets_.capacity()) {
    nets_.reserve(std::max<std::size_t>(8, 2 * nets_.capacity()));
  }
  lowest_.emplace(net.Key(), Count());
  nets_.push_back(std::move(net));
}

void NetRegistry::RemoveAt(int index) noexcept {
  const char* key = nets_[index].Key();
  nets_.erase(nets_.begin() + index);
  for (auto& entry : lowest_) {
    if (entry.second > index) --entry.second;
  }
  const auto it = lowest_.find(key);
  if (it->second != index) return;  // a lower duplicate still holds the key
  const int next = ScanFor(key, index);
  if (next < 0) {
    lowest_.erase(it);
  } else {
    it->second = next;
  }
}

}  // namespace kova
