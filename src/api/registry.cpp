#include "api/registry.h"

#include <algorithm>
#include <memory>

#include "api/spare_room.h"

namespace kova {

namespace {
// Constructed empty when the library is loaded, released with every network
// when it is unloaded.
NetRegistry registry;
}  // namespace

NetRegistry& Registry() noexcept { return registry; }

NetRegistry::~NetRegistry() {
  for (Slot* slot : places_) {
    if (slot != nullptr) slot->Release();
  }
}

NetRegistry::Slot* NetRegistry::FirstUnder(const char* key) const noexcept {
  const int place = first_.Find(key);
  return place < 0 ? nullptr : places_[static_cast<std::size_t>(place)];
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
    Slot* slot = FirstUnder(key);
    if (slot == nullptr) return Held(count_ == 0);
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
  return count_;
}

const char* NetRegistry::KeyAt(int index) const noexcept {
  SharedRegistryLock lookup(lock_, nullptr);
  if (index < 0 || index >= count_) return nullptr;
  const std::size_t place =
      live_.PositionOfLive(static_cast<std::size_t>(index));
  return places_[place]->net.Key();
}

int NetRegistry::IndexOf(const char* key) const noexcept {
  SharedRegistryLock lookup(lock_, key);
  const Slot* slot = FirstUnder(key);
  return slot == nullptr ? -1 : static_cast<int>(live_.LiveBefore(slot->place));
}

void NetRegistry::LinkUnderKey(Slot* slot) noexcept {
  Slot* first = FirstUnder(slot->net.Key());
  if (first == nullptr) {
    first_.Insert(slot->net.Key(), static_cast<int>(slot->place));
    return;
  }
  first->lastUnderKey->nextUnderKey = slot;
  first->lastUnderKey = slot;
}

void NetRegistry::UnlinkFirst(Slot* first) noexcept {
  Slot* next = first->nextUnderKey;
  if (next == nullptr) {
    first_.Erase(first->net.Key());
    return;
  }
  next->lastUnderKey = first->lastUnderKey;
  first_.Replace(next->net.Key(), static_cast<int>(next->place));
}

// Every step that can throw comes before the first change: the slot is made
// outside the lock, the sequence, the counts and the map make room (their
// contents unchanged), and what follows cannot fail.
int NetRegistry::Append(Net net) {
  auto slot = std::make_unique<Slot>(std::move(net));
  ExclusiveRegistryLock change(lock_);
  if (places_.size() == places_.capacity()) {
    places_.reserve(std::max<std::size_t>(8, 2 * places_.capacity()));
  }
  live_.ReserveOneMore();
  first_.ReserveOneMore();
  slot->place = places_.size();
  LinkUnderKey(slot.get());
  places_.push_back(slot.release());
  live_.Append();
  return ++count_;
}

// A call that took the network's mutex during its lookup holds no reference,
// so the mutex is taken once more before the registry's reference goes.
int NetRegistry::Remove(const char* key) noexcept {
  Slot* slot = nullptr;
  int left = 0;
  {
    ExclusiveRegistryLock change(lock_);
    slot = FirstUnder(key);
    if (slot == nullptr) return -1;
    slot->registered.store(false, std::memory_order_release);
    UnlinkFirst(slot);
    places_[slot->place] = nullptr;
    live_.Kill(slot->place);
    left = --count_;
    CloseUpIfSparse();
  }
  slot->lock.lock();
  slot->lock.unlock();
  slot->Release();
  return left;
}

// Closing up when more than half of the places are empty costs as many steps
// as the removals since the last time, so each costs amortised constant time.
// The map follows the first network under each key to its new place.
void NetRegistry::CloseUpIfSparse() noexcept {
  if (places_.size() <= 2 * static_cast<std::size_t>(count_)) return;
  std::size_t to = 0;
  for (Slot* slot : places_) {
    if (slot == nullptr) continue;
    if (first_.Find(slot->net.Key()) == static_cast<int>(slot->place)) {
      first_.Replace(slot->net.Key(), static_cast<int>(to));
    }
    slot->place = to;
    places_[to++] = slot;
  }
  places_.resize(to);
  GiveBackSpareRoom(places_);
  live_.Restart(to);
}

#if !defined(_WIN32)
// Calls take a network's mutex only while they hold the registry's lock for
// a lookup or hold nothing, and never wait for the registry's lock while
// holding a network's mutex; so the registry first, then every network in
// index order, cannot deadlock with them.
void NetRegistry::LockForFork() noexcept {
  lock_.Lock();
  for (Slot* slot : places_) {
    if (slot != nullptr) slot->lock.lock();
  }
}

void NetRegistry::UnlockInParent() noexcept {
  for (Slot* slot : places_) {
    if (slot != nullptr) slot->lock.unlock();
  }
  lock_.Unlock();
}

// Only the registry refers to a network when no call is waiting for it, and
// none is in the child.
void NetRegistry::UnlockInChild() noexcept {
  for (Slot* slot : places_) {
    if (slot == nullptr) continue;
    slot->references.store(1, std::memory_order_relaxed);
    slot->lock.unlock();
  }
  lock_.UnlockInChild();
}
#endif

}  // namespace kova
