// The process-wide registry of networks, the lookup of keys and the locking
// that lets any number of threads call at once.
#pragma once

#include <atomic>
#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

#include "api/address_table.h"
#include "api/live_positions.h"
#include "api/locks.h"
#include "net/net.h"

namespace kova {

// Networks in creation order; a network's index is its position among those
// still registered. Keys are compared by address only. A map takes each
// registered address to the first network registered under it, which links
// to the later ones, so that a lookup by key takes constant time whatever the
// number of networks. The sequence keeps an empty place where a network was
// destroyed, and closes up when more than half of its places are empty, so
// that no removal moves the later networks; the index of a network, and the
// network at an index, are counted from the places in use (LivePositions).
// Creating and destroying take amortised time logarithmic in the number of
// networks registered now, and every structure shrinks as the registry does.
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
  // registered. Waits for a call running on that network. May move the
  // registry to smaller storage, but never fails for want of it.
  int Remove(const char* key) noexcept;

#if !defined(_WIN32)
  // Around fork(): before it, the calling thread waits for every call in
  // flight and holds the registry and every network locked; after it, the
  // parent lets go, and the child, where no other thread survives, lets go
  // and drops the references that the vanished threads held.
  void LockForFork() noexcept;
  void UnlockInParent() noexcept;
  void UnlockInChild() noexcept;
#endif

 private:
  // The callers of these hold lock_.
  Slot* FirstUnder(const char* key) const noexcept;
  // Links slot, not yet in the sequence, as the last network under its key.
  void LinkUnderKey(Slot* slot) noexcept;
  // Makes the network after first under its key the first, if there is one.
  void UnlinkFirst(Slot* first) noexcept;
  // Drops the empty places when they are more than half.
  void CloseUpIfSparse() noexcept;

  mutable RegistryLock lock_;
  // Every network in creation order at its position; null where one was
  // removed since the sequence last closed up.
  std::vector<Slot*> places_;
  LivePositions live_;
  int count_ = 0;
  AddressTable first_;  // key -> position of the first network under it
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
  // The rest is the registry's, under its lock: the network's place in the
  // sequence, the next network under the same key, and, in the first one
  // under a key, the last one.
  std::size_t place = 0;
  Slot* nextUnderKey = nullptr;
  Slot* lastUnderKey = this;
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
