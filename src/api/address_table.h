// A map from addresses to indices, for the registry's lookup of keys. Open
// addressing with linear probing in a power-of-two array at most half full,
// so that a lookup takes a few probes whatever the number of entries; the
// array halves when it is less than an eighth full, so that its size follows
// the entries it holds now rather than the most it ever held. It is
// the registry's own rather than std::unordered_map, whose rehash policy on
// 32-bit x86 computes its bucket counts on the x87 unit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kova {

class AddressTable {
 public:
  // The index stored for key, or -1.
  int Find(const void* key) const noexcept;

  // Makes room for one more key. Throws std::bad_alloc, leaving the table as
  // it was; Insert after it cannot fail.
  void ReserveOneMore();
  // Stores index for key unless key is already there. Needs the room that
  // ReserveOneMore made.
  void Insert(const void* key, int index) noexcept;
  // Stores index for key, which is in the table.
  void Replace(const void* key, int index) noexcept;
  // Removes key, if it is there.
  void Erase(const void* key) noexcept;

  // Entries the array has room for: its memory.
  std::size_t Capacity() const noexcept { return entries_.size(); }

 private:
  struct Entry {
    const void* key = nullptr;
    int index = -1;  // -1: the entry is free
  };

  std::size_t Home(const void* key) const noexcept;
  std::size_t Next(std::size_t slot) const noexcept {
    return (slot + 1) & (entries_.size() - 1);
  }
  // The slot holding key, or the free slot where the probe for it ends.
  std::size_t SlotOf(const void* key) const noexcept;
  // Places every entry afresh in an array of `capacity` entries (0: none).
  // Throws std::bad_alloc, leaving the table as it was.
  void Rehash(std::size_t capacity);
  void ShrinkIfSparse() noexcept;

  std::vector<Entry> entries_;
  std::size_t used_ = 0;
  int shift_ = 64;  // 64 - log2 of the capacity
};

}  // namespace kova
