// The locks of the boundary on Windows: SRW locks.
#include "api/locks.h"

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kova {

// state_ is reinterpreted as an SRWLOCK, so the two must have the same size.
static_assert(sizeof(SRWLOCK) == sizeof(void*));

namespace {
PSRWLOCK Srw(void** state) { return reinterpret_cast<PSRWLOCK>(state); }
}  // namespace

void SrwLock::lock() noexcept { AcquireSRWLockExclusive(Srw(&state_)); }

// Returns at once, true when the lock was taken; NetRegistry::Hold relies on this to avoid waiting
// while the registry is locked.
bool SrwLock::try_lock() noexcept {
  return TryAcquireSRWLockExclusive(Srw(&state_)) != 0;
}

void SrwLock::unlock() noexcept { ReleaseSRWLockExclusive(Srw(&state_)); }

void SrwLock::lock_shared() noexcept { AcquireSRWLockShared(Srw(&state_)); }

void SrwLock::unlock_shared() noexcept { ReleaseSRWLockShared(Srw(&state_)); }

}  // namespace kova
