// fork() in a process whose threads are in calls: the child gets a copy of
// the registry with every lock free and every network usable. Without this,
// a lock that another thread held at the fork stays held in the child, where
// that thread does not exist.
#include <pthread.h>

#include "api/registry.h"

namespace {

void Prepare() { kova::Registry().LockForFork(); }
void Parent() { kova::Registry().UnlockInParent(); }
void Child() { kova::Registry().UnlockInChild(); }

// Registered when the library is loaded; the C library drops the handlers
// when it is unloaded. Should registering fail, fork is as unsafe as before
// and nothing else changes, so the result is not needed.
struct ForkHandlers {
  ForkHandlers() noexcept { pthread_atfork(Prepare, Parent, Child); }
} forkHandlers;

}  // namespace
