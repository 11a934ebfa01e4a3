// Copying from memory that the host may change while a call reads it.
#pragma once

#include <cstddef>
#include <cstring>

#include "net/net.h"

namespace kova {

// Copies n bytes from the host's buffer into the library's own, reading each
// byte once. The empty asm tells the compiler that `to` may have been changed
// by code it cannot see, so it can never replace a later read of `to` by a
// read of `from`: what the caller checks in `to` is what it uses.
inline void CopyOnce(void* to, const void* from, std::size_t n) noexcept {
  std::memcpy(to, from, n);
  asm volatile("" : : "r"(to) : "memory");
}

// Copies x[0..n) as CopyOnce does; false when a coordinate is not finite.
inline bool CopyFinite(double* to, const double* x, int32_t n) noexcept {
  const auto count = static_cast<std::size_t>(n);
  CopyOnce(to, x, sizeof(double) * count);
  return AreFinite(to, count);
}

}  // namespace kova
