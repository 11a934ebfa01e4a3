// Giving memory back when a registry structure has emptied.
#pragma once

#include <new>
#include <vector>

namespace kova {

// Lets v keep at most four times the room its elements need (none when it is
// empty), so that a structure that once held many holds little afterwards.
// Moving to smaller storage allocates; without memory, v stays as it was.
template <typename T>
void GiveBackSpareRoom(std::vector<T>& v) noexcept {
  if (v.empty()) {
    std::vector<T>().swap(v);
  } else if (v.capacity() > 4 * v.size()) {
    try {
      std::vector<T>(v.begin(), v.end()).swap(v);
    } catch (const std::bad_alloc&) {
    }
  }
}

}  // namespace kova
