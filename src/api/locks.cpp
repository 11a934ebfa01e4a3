// The registry's lock where the standard library has threads.
#include "api/locks.h"

#include <thread>

namespace kova {

// Readers stay in for a lookup only, so waiting for them does not block.
void RegistryLock::Lock() noexcept {
  writer_.lock();
  for (Counter& c : counters_) {
    c.state.fetch_or(kWriting, std::memory_order_relaxed);
  }
  for (Counter& c : counters_) {
    while (c.state.load(std::memory_order_acquire) != kWriting) {
      std::this_thread::yield();
    }
  }
}

void RegistryLock::Unlock() noexcept {
  for (Counter& c : counters_) {
    c.state.fetch_and(~kWriting, std::memory_order_release);
  }
  writer_.unlock();
}

// A reader meeting the writer's flag counts itself in before it backs out to
// wait; a fork at that moment copies its count into the child, where that
// reader does not exist. So the child clears every count.
void RegistryLock::UnlockInChild() noexcept {
  for (Counter& c : counters_) c.state.store(0, std::memory_order_relaxed);
  writer_.unlock();
}

}  // namespace kova
