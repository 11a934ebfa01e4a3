// Fibonacci hashing of an address: the address times 2^64 / golden ratio,
// whose top bits spread addresses a fixed stride apart over a whole table.
#pragma once

#include <cstdint>

namespace kova {

inline uint64_t FibonacciHash(const void* address) noexcept {
  return static_cast<uint64_t>(reinterpret_cast<std::uintptr_t>(address)) *
         UINT64_C(0x9E3779B97F4A7C15);
}

}  // namespace kova
