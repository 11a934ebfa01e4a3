// The process-wide registry of networks, the lookup of keys and the locking
// that lets any number of threads call at once.
#pragma once

#include <atomic>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/address_table.h"
#include "api/locks.h"
#include "net/net.h"

namespace kova {

// Networks in creation order; a network's index is its position. Keys are
// compared by address only, and resolved through a map from each registered
// address to the lowest index holding it, so that lookup does not depend on
// how many networks there are.
//
// One reader-writer lock guards the order and the map: shared for lookups,
// exclusive for appending and removing. Each network has a mutex of its own,
// held for the whole of every call on it, so calls on one network run one
// after another and calls on different networks run side by side. Networks
// are held by address and never move, so a network stays put while a call
// runs on it whatever happens to the registry meanwhile.
class NetRegistry {
  struct Slot;

 public:
  // The network a call works on, locked until the Held is gone; empty when
  // the key was not registered.
  class Held {
   public:
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    ~Held();

    explicit operator bool() const noexcept { return slot_ != nullptr; }
    Net& operator*() const noexcept;
    // For an empty Held: no network at all was registered when the key was
    // looked up.
    bool RegistryWasEmpty() const noexcept { return registryWasEmpty_; }

   private:
    friend class NetRegistry;
    explicit Held(bool registryWasEmpty) noexcept
        : registryWasEmpty_(registryWasEmpty) {}
    Held(Slot* slot, bool counted) noexcept : slot_(slot), counted_(counted) {}

    Slot* slot_ = nullptr;
    bool counted_ = false;  // holds one of the slot's references
    bool registryWasEmpty_ = false;
  };

  NetRegistry() = default;
  NetRegistry(const NetRegistry&) = delete;
  NetRegistry& operator=(const NetRegistry&) = delete;
  ~NetRegistry();

  // The network registered first under key, locked for the caller. Waits
  // while another call runs on that network.
  Held Hold(const char* key) noexcept;

  int Count() const noexcept;
  // The key at index, or null when no network has that index.
  const char* KeyAt(int index) const noexcept;
  // The lowest index registered under key, or -1.
  int IndexOf(const char* key) const noexcept;

  // Appends net and returns the number of networks afterwards. Throws
  // std::bad_alloc, leaving the registry as it was.
  int Append(Net net);
  // Removes the network registered first under key; later networks move down
  // one index. Returns the number of networks left, or -1 when key is not
  // registered. Allocates nothing; waits for a call running on that network.
  int Remove(const char* key) noexcept;

  // Around fork(): before it, the calling thread waits for every call in
  // flight and holds the registry and every network locked; after it, the
  // parent lets go, and the child, where no other thread survives, lets go
  // and drops the references that the vanished threads held.
  void LockForFork() noexcept;
  void UnlockInParent() noexcept;
  void UnlockInChild() noexcept;

 private:
  // The callers of these hold lock_.
  int CountLocked() const noexcept { return static_cast<int>(slots_.size()); }
  int IndexOfLocked(const char* key) const noexcept;
  // The lowest index at or above `from` whose key is key, or -1.
  int ScanFor(const char* key, int from) const noexcept;
  void RemoveAt(int index) noexcept;

  mutable RegistryLock lock_;
  std::vector<Slot*> slots_;
  AddressTable lowest_;
};

// A slot takes its network over without a chance to fail.
static_assert(std::is_nothrow_move_constructible_v<Net>);

// A network with the mutex that serialises the calls on it, on cache lines of
// its own. The registry holds one reference, and so does a call that had to
// wait for the mutex; the last to let go frees the slot.
struct alignas(64) NetRegistry::Slot {
  explicit Slot(Net&& n) noexcept : net(std::move(n)) {}

  void Release() noexcept {
    if (references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  Mutex lock;
  std::atomic<int> references{1};
  // Cleared, under the registry's lock, when the network leaves the registry.
  std::atomic<bool> registered{true};
  Net net;
};

inline Net& NetRegistry::Held::operator*() const noexcept { return slot_->net; }

inline NetRegistry::Held::~Held() {
  if (slot_ == nullptr) return;
  slot_->lock.unlock();
  if (counted_) slot_->Release();
}

NetRegistry& Registry() noexcept;

}  // namespace kova
