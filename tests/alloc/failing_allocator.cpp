/*
 * Replaces the program's operator new and delete with forms over malloc, aligned_alloc and free
 * that can be made to run out of memory. Every form of new passes through one countdown, which
 * FailAt sets and Disarm stops; the throwing forms turn a null result into std::bad_alloc. The
 * countdown and the failure flag are plain globals without a lock, so the count is exact only
 * while one thread allocates.
 */
#include "failing_allocator.h"

#include <cstdlib>
#include <new>

namespace {

long countdown = 0;  // 0 while disarmed, else allocations left before failing
bool failed = false;

// After FailAt(3), two allocations take the countdown from 3 to 1 and succeed; the third finds 1
// and fails. The countdown then stays at 1, so later allocations fail as well.
bool ShouldFail() {
  if (countdown == 0) return false;
  if (countdown > 1) {
    --countdown;
    return false;
  }
  failed = true;
  return true;
}

void* Allocate(std::size_t size) noexcept {
  if (ShouldFail()) return nullptr;
  // malloc(0) may return null, which OrThrow would take for a failure.
  return std::malloc(size == 0 ? 1 : size);
}

void* AllocateAligned(std::size_t size, std::align_val_t align) noexcept {
  if (ShouldFail()) return nullptr;
  const auto a = static_cast<std::size_t>(align);
  // Rounds the size up to a multiple of the alignment, as C11 asked of aligned_alloc: 40 bytes at
  // 32 become 64.
  return std::aligned_alloc(a, (size + a - 1) / a * a);
}

void* OrThrow(void* p) {
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

}  // namespace

namespace failing_allocator {

void FailAt(long n) {
  countdown = n;
  failed = false;
}

// Leaves the failure flag alone, so that Failed() can still be asked afterwards.
void Disarm() { countdown = 0; }

bool Failed() { return failed; }

}  // namespace failing_allocator

void* operator new(std::size_t size) { return OrThrow(Allocate(size)); }
void* operator new[](std::size_t size) { return OrThrow(Allocate(size)); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new(std::size_t size, std::align_val_t align) {
  return OrThrow(AllocateAligned(size, align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
  return OrThrow(AllocateAligned(size, align));
}
void* operator new(std::size_t size, std::align_val_t align,
                   const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}
void* operator new[](std::size_t size, std::align_val_t align,
                     const std::nothrow_t&) noexcept {
  return AllocateAligned(size, align);
}

// free takes blocks from both malloc and aligned_alloc, and ignores null, so every form of delete
// can share it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
  std::free(p);
}
void operator delete(void* p, std::align_val_t,
                     const std::nothrow_t&) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::align_val_t,
                       const std::nothrow_t&) noexcept {
  std::free(p);
}
