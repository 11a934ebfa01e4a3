// What every entry point shares: resolving its key, holding its network for
// the whole call, the floating-point state it computes in, and keeping
// exceptions inside the library.
#pragma once

#include <limits>

#include "api/fp_env.h"
#include "api/registry.h"
#include "kova.h"

namespace kova {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs op on the network registered under key, which no other call touches
// until op returns, in the library's floating-point state; returns `unknown`
// when the key is not registered, or `empty` when no network is.
template <typename R, typename Op>
R WithNet(const char* key, R empty, R unknown, Op op) noexcept {
  const FpEnvGuard fpEnv;
  const NetRegistry::Held net = Registry().Hold(key);
  if (!net) return net.RegistryWasEmpty() ? empty : unknown;
  return op(*net);
}

template <typename R, typename Op>
R WithNet(const char* key, R unknown, Op op) noexcept {
  return WithNet(key, unknown, unknown, op);
}

// Runs an operation that may allocate. Growing a vector is the only thing in
// the library that can throw, and each such operation leaves its state
// unchanged when it does, so any exception means memory ran out.
template <typename Op>
double CatchingNoMemory(Op op) noexcept {
  try {
    return op();
  } catch (...) {
    return KOVA_NO_MEMORY;
  }
}

}  // namespace kova
