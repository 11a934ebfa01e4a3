// The locks of the boundary: a reader-writer lock for the registry and a
// mutex for each network.
#pragma once

#include <cstdint>

#if defined(_WIN32)

namespace kova {

// A slim reader-writer lock of Windows (kernel32): it needs no setup, no
// clean-up and no other DLL, and the win32 thread model of the MinGW runtime
// has no std::mutex.
class SrwLock {
 public:
  SrwLock() = default;
  SrwLock(const SrwLock&) = delete;
  SrwLock& operator=(const SrwLock&) = delete;

  void lock() noexcept;
  bool try_lock() noexcept;
  void unlock() noexcept;
  void lock_shared() noexcept;
  void unlock_shared() noexcept;

 private:
  void* state_ = nullptr;  // the SRWLOCK itself; all zeros is unlocked
};

using Mutex = SrwLock;

// The registry's lock: one SRW lock, shared by every reader.
class RegistryLock {
 public:
  void LockShared(const void* /*reader*/) noexcept { lock_.lock_shared(); }
  void UnlockShared(const void* /*reader*/) noexcept { lock_.unlock_shared(); }
  void Lock() noexcept { lock_.lock(); }
  void Unlock() noexcept { lock_.unlock(); }

 private:
  SrwLock lock_;
};

}  // namespace kova

#else

#include <atomic>
#include <cstddef>
#include <mutex>

#include "api/fibonacci_hash.h"

namespace kova {

using Mutex = std::mutex;

// Every call takes the registry's lock shared for its lookup, and changes are
// rare. So readers are counted in many counters, each on a cache line of its
// own, and a reader picks its counter by its key: calls on different networks
// then touch different lines and do not slow each other down, and a reader
// costs one atomic increment and one decrement. A writer raises a flag in
// every counter and waits for the readers already in to leave; readers that
// meet the flag wait for the writer on its mutex, so writers are never
// starved.
class RegistryLock {
 public:
  void LockShared(const void* reader) noexcept;
  void UnlockShared(const void* reader) noexcept {
    CounterOf(reader).fetch_sub(1, std::memory_order_release);
  }
  void Lock() noexcept;
  void Unlock() noexcept;
  // Unlock in a child forked while this lock was held: no reader is in there,
  // whatever the counters copied from the parent say.
  void UnlockInChild() noexcept;

 private:
  static constexpr std::size_t kCounters = 64;
  static constexpr uint32_t kWriting = uint32_t{1} << 31;

  struct alignas(128) Counter {
    std::atomic<uint32_t> state{0};  // readers in, plus kWriting
  };

  // Hashing spreads even neighbouring addresses over the counters.
  std::atomic<uint32_t>& CounterOf(const void* reader) noexcept {
    return counters_[FibonacciHash(reader) >> 58].state;
  }

  Counter counters_[kCounters];
  std::mutex writer_;  // held by the writer, if any
};

inline void RegistryLock::LockShared(const void* reader) noexcept {
  std::atomic<uint32_t>& counter = CounterOf(reader);
  while ((counter.fetch_add(1, std::memory_order_acquire) & kWriting) != 0) {
    counter.fetch_sub(1, std::memory_order_relaxed);
    writer_.lock();
    writer_.unlock();
  }
}

}  // namespace kova

#endif

namespace kova {

// The registry's lock held shared, for a lookup of reader's key.
class SharedRegistryLock {
 public:
  SharedRegistryLock(RegistryLock& lock, const void* reader) noexcept
      : lock_(&lock), reader_(reader) {
    lock_->LockShared(reader_);
  }
  SharedRegistryLock(const SharedRegistryLock&) = delete;
  SharedRegistryLock& operator=(const SharedRegistryLock&) = delete;
  ~SharedRegistryLock() { Unlock(); }

  void Unlock() noexcept {
    if (lock_ != nullptr) lock_->UnlockShared(reader_);
    lock_ = nullptr;
  }

 private:
  RegistryLock* lock_;
  const void* reader_;
};

// The registry's lock held exclusively, for a change.
class ExclusiveRegistryLock {
 public:
  explicit ExclusiveRegistryLock(RegistryLock& lock) noexcept : lock_(lock) {
    lock_.Lock();
  }
  ExclusiveRegistryLock(const ExclusiveRegistryLock&) = delete;
  ExclusiveRegistryLock& operator=(const ExclusiveRegistryLock&) = delete;
  ~ExclusiveRegistryLock() { lock_.Unlock(); }

 private:
  RegistryLock& lock_;
};

}  // namespace kova
