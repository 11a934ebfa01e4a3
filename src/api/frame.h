// What every entry point shares: resolving its key, the floating-point state
// it computes in, and keeping exceptions inside the library.
#pragma once

#include <limits>

#include "api/fp_env.h"
#include "api/registry.h"
#include "kova.h"

namespace kova {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Runs op on the network registered under key, in the library's floating-point
// state; returns `unknown` when the key is not registered.
template <typename R, typename Op>
R WithNet(const char* key, R unknown, Op op) noexcept {
  const FpEnvGuard fpEnv;
  Net* net = Registry().Find(key);
  return net == nullptr ? unknown : op(*net);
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
