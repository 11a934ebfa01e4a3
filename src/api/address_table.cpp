#include "api/address_table.h"

#include <new>

#include "api/fibonacci_hash.h"

namespace kova {

namespace {
constexpr std::size_t kFirstCapacity = 16;
}  // namespace

std::size_t AddressTable::Home(const void* key) const noexcept {
  return static_cast<std::size_t>(FibonacciHash(key) >> shift_);
}

std::size_t AddressTable::SlotOf(const void* key) const noexcept {
  std::size_t slot = Home(key);
  while (entries_[slot].index >= 0 && entries_[slot].key != key) {
    slot = Next(slot);
  }
  return slot;
}

int AddressTable::Find(const void* key) const noexcept {
  if (used_ == 0) return -1;
  return entries_[SlotOf(key)].index;
}

// The new array is filled before it replaces the old one, so running out of
// memory changes nothing.
void AddressTable::Rehash(std::size_t capacity) {
  std::vector<Entry> old(capacity);
  old.swap(entries_);
  shift_ = 64;
  for (std::size_t size = capacity; size > 1; size /= 2) --shift_;
  for (const Entry& entry : old) {
    if (entry.index >= 0) entries_[SlotOf(entry.key)] = entry;
  }
}

void AddressTable::ReserveOneMore() {
  if (2 * (used_ + 1) <= entries_.size()) return;
  Rehash(entries_.empty() ? kFirstCapacity : 2 * entries_.size());
}

// Halving at an eighth full leaves the array a quarter full, so that growing
// again, or halving again, takes as many changes as the array has entries:
// each costs amortised constant time.
void AddressTable::ShrinkIfSparse() noexcept {
  if (used_ == 0) {
    std::vector<Entry>().swap(entries_);
    shift_ = 64;
  } else if (entries_.size() > kFirstCapacity && 8 * used_ < entries_.size()) {
    try {
      Rehash(entries_.size() / 2);
    } catch (const std::bad_alloc&) {
      // The larger array works as well; it is given back at a later erase.
    }
  }
}

void AddressTable::Insert(const void* key, int index) noexcept {
  Entry& entry = entries_[SlotOf(key)];
  if (entry.index >= 0) return;
  entry = Entry{key, index};
  ++used_;
}

void AddressTable::Replace(const void* key, int index) noexcept {
  entries_[SlotOf(key)].index = index;
}

// Without tombstones: the entries after the freed slot, up to the next free
// one, are placed afresh, so that none is left beyond a gap in its probe.
void AddressTable::Erase(const void* key) noexcept {
  if (used_ == 0) return;
  std::size_t slot = SlotOf(key);
  if (entries_[slot].index < 0) return;
  entries_[slot] = Entry{};
  --used_;
  for (slot = Next(slot); entries_[slot].index >= 0; slot = Next(slot)) {
    const Entry moving = entries_[slot];
    entries_[slot] = Entry{};
    entries_[SlotOf(moving.key)] = moving;
  }
  ShrinkIfSparse();
}

}  // namespace kova
