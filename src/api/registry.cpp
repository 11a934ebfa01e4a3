#include "api/registry.h"

#include <algorithm>
#include <memory>

namespace kova {

namespace {
// Constructed empty when the library is loaded, released with every network
// when it is unloaded.
NetRegistry registry;
}  // namespace

NetRegistry& Registry() noexcept { return registry; }

NetRegistry::~NetRegistry() {
  for (Slot* slot : slots_) slot->Release();
}

// A call that takes the network's mutex while the registry is still locked
// for its lookup needs no reference: Remove waits for that mutex before it
// lets go. A call that has to wait for the mutex takes a reference and lets
// go of the registry first, so that waiting on one network never holds up
// changes to the registry; if the network was removed meanwhile, the key is
// looked up afresh (it may be registered again, or twice).
NetRegistry::Held NetRegistry::Hold(const char* key) noexcept {
  for (;;) {
    SharedRegistryLock lookup(lock_, key);
    const int index = IndexOfLocked(key);
    if (index < 0) return Held(slots_.empty());
    Slot* slot = slots_[index];
    if (slot->lock.try_lock()) return Held(slot, false);
    slot->references.fetch_add(1, std::memory_order_relaxed);
    lookup.Unlock();
    slot->lock.lock();
    if (slot->registered.load(std::memory_order_acquire)) {
      return Held(slot, true);
    }
    slot->lock.unlock();
    slot->Release();
  }
}

int NetRegistry::Count() const noexcept {
  SharedRegistryLock lookup(lock_, nullptr);
  return CountLocked();
}

const char* NetRegistry::KeyAt(int index) const noexcept {
  SharedRegistryLock lookup(lock_, nullptr);
  if (index < 0 || index >= CountLocked()) return nullptr;
  return slots_[index]->net.Key();
}

int NetRegistry::IndexOf(const char* key) const noexcept {
  SharedRegistryLock lookup(lock_, key);
  return IndexOfLocked(key);
}

int NetRegistry::IndexOfLocked(const char* key) const noexcept {
  return lowest_.Find(key);
}

int NetRegistry::ScanFor(const char* key, int from) const noexcept {
  for (int i = from; i < CountLocked(); ++i) {
    if (slots_[i]->net.Key() == key) return i;
  }
  return -1;
}

// Every step that can throw comes before the first change: the slot is made
// outside the lock, the vector and the table grow (their contents
// unchanged), and what follows cannot fail.
int NetRegistry::Append(Net net) {
  auto slot = std::make_unique<Slot>(std::move(net));
  ExclusiveRegistryLock change(lock_);
  if (slots_.size() == slots_.capacity()) {
    slots_.reserve(std::max<std::size_t>(8, 2 * slots_.capacity()));
  }
  lowest_.ReserveOneMore();
  lowest_.Insert(slot->net.Key(), CountLocked());
  slots_.push_back(slot.release());
  return CountLocked();
}

// A call that took the network's mutex during its lookup holds no reference,
// so the mutex is taken once more before the registry's reference goes.
int NetRegistry::Remove(const char* key) noexcept {
  Slot* slot = nullptr;
  int left = 0;
  {
    ExclusiveRegistryLock change(lock_);
    const int index = IndexOfLocked(key);
    if (index < 0) return -1;
    slot = slots_[index];
    slot->registered.store(false, std::memory_order_release);
    RemoveAt(index);
    left = CountLocked();
  }
  slot->lock.lock();
  slot->lock.unlock();
  slot->Release();
  return left;
}

// Calls take a network's mutex only while they hold the registry's lock for
// a lookup or hold nothing, and never wait for the registry's lock while
// holding a network's mutex; so the registry first, then every network in
// index order, cannot deadlock with them.
void NetRegistry::LockForFork() noexcept {
  lock_.Lock();
  for (Slot* slot : slots_) slot->lock.lock();
}

void NetRegistry::UnlockInParent() noexcept {
  for (Slot* slot : slots_) slot->lock.unlock();
  lock_.Unlock();
}

// Only the registry refers to a network when no call is waiting for it, and
// none is in the child.
void NetRegistry::UnlockInChild() noexcept {
  for (Slot* slot : slots_) {
    slot->references.store(1, std::memory_order_relaxed);
    slot->lock.unlock();
  }
  lock_.Unlock();
}

void NetRegistry::RemoveAt(int index) noexcept {
  const char* key = slots_[index]->net.Key();
  slots_.erase(slots_.begin() + index);
  lowest_.CloseGapAt(index);
  if (lowest_.Find(key) != index) return;  // a lower duplicate holds the key
  const int next = ScanFor(key, index);
  if (next < 0) {
    lowest_.Erase(key);
  } else {
    lowest_.Replace(key, next);
  }
}

}  // namespace kova
