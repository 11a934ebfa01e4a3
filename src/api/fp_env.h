// The floating-point state the library computes in, whatever the host set.
#pragma once

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace kova {

#if defined(_WIN32) && defined(__i386__)
// The host's x87 environment, saved by the 32-bit DLL's entry points only
// when the host unmasked an exception that the calling convention's exact
// moves of doubles can raise (windows/x87_boundary.cpp).
struct X87Environment {
  unsigned char bytes[28];
  bool saved;
};
void SaveX87IfUnmasked(X87Environment& host) noexcept;
void RestoreX87(const X87Environment& host) noexcept;
#endif

// For the lifetime of the guard the SSE control register (MXCSR) rounds to
// nearest, keeps subnormals (no flush-to-zero, no denormals-are-zero) and
// masks every exception: the library's own infinities and NaNs must not trap.
// The host's register comes back as it was, exception flags included. A host
// already in that state (the default one) costs a read of the register only;
// the flags the call raises then stay raised, as they would with any code.
// The library computes in SSE2 alone; on 32-bit Windows the guard also keeps
// the x87 moves of the calling convention from trapping.
class FpEnvGuard {
 public:
#if defined(__SSE2__)
  FpEnvGuard() noexcept : host_(_mm_getcsr()) {
    changed_ = (host_ & ~kFlags) != kLibrary;
    if (changed_) _mm_setcsr(kLibrary);
#if defined(_WIN32) && defined(__i386__)
    SaveX87IfUnmasked(x87_);
#endif
  }
  ~FpEnvGuard() {
#if defined(_WIN32) && defined(__i386__)
    RestoreX87(x87_);
#endif
    if (changed_) _mm_setcsr(host_);
  }
#else
  FpEnvGuard() noexcept {}
#endif
  FpEnvGuard(const FpEnvGuard&) = delete;
  FpEnvGuard& operator=(const FpEnvGuard&) = delete;

 private:
#if defined(__SSE2__)
  // Every exception masked, round to nearest, no FTZ, no DAZ, flags clear.
  static constexpr unsigned kLibrary = 0x1F80;
  static constexpr unsigned kFlags = 0x3F;  // the sticky exception flags
  unsigned host_;
  bool changed_;
#if defined(_WIN32) && defined(__i386__)
  X87Environment x87_;
#endif
#endif
};

}  // namespace kova
