// The x87 unit at the boundary of the 32-bit DLL. The library computes in
// SSE2, but the 32-bit calling convention moves doubles through the x87
// registers: a function returns its double in st(0), loaded there by fldl,
// and its caller stores it with fstpl. Those moves are exact, yet a load
// raises invalid operation for a signalling NaN and denormal operand for a
// subnormal, and a store of a subnormal raises underflow, and a host that
// unmasked any of them would see it trap inside the library. So when the host
// has, every entry point that computes saves the host's x87 environment,
// which masks every exception, and loads it back before it returns, the
// host's flags included: the library's moves leave nothing raised or pending.
#include "api/fp_env.h"

namespace kova {

namespace {
// The exceptions an exact move can raise, as masks of the control word.
constexpr unsigned short kMovesRaise = 0x0001 | 0x0002 | 0x0010;
}  // namespace

void SaveX87IfUnmasked(X87Environment& host) noexcept {
  unsigned short control;
  asm volatile("fnstcw %0" : "=m"(control));
  host.saved = (control & kMovesRaise) != kMovesRaise;
  if (host.saved) asm volatile("fnstenv %0" : "=m"(host.bytes));
}

void RestoreX87(const X87Environment& host) noexcept {
  if (host.saved) asm volatile("fldenv %0" : : "m"(host.bytes));
}

}  // namespace kova

// An entry point that returns a double is exported through a stub that does
// the same around the whole call and then hands the result over in st(0)
// without a load the host's control word could trap: it takes the result off
// the x87 stack as an 80-bit value (an exact store that raises nothing), loads
// the host's environment back, and pushes the value again with fldt, which
// raises nothing either. The result is the double the entry point computed,
// except that a signalling NaN arrives quiet, as any x87 load makes it. With
// the host's invalid, denormal and underflow exceptions masked, the stub
// jumps straight to the entry point. x87_returns.inc, made from the header
// and the export list, names each such entry point with its argument bytes.
#define KOVA_X87_RETURN(name, bytes)                      \
  asm(".text\n"                                           \
      ".globl _X87Return_" #name "@" #bytes               \
      "\n"                                                \
      "_X87Return_" #name "@" #bytes                      \
      ":\n"                                               \
      "  subl $44, %esp\n" /* environment, value, word */ \
      "  fnstcw 40(%esp)\n"                               \
      "  movzwl 40(%esp), %eax\n"                         \
      "  andl $0x13, %eax\n"                              \
      "  cmpl $0x13, %eax\n"                              \
      "  jne 1f\n"                                        \
      "  addl $44, %esp\n"                                \
      "  jmp _" #name "@" #bytes                          \
      "\n"                                                \
      "1:\n"                                              \
      "  fnstenv (%esp)\n"                                \
      "  .rept " #bytes                                   \
      " / 4\n" /* the arguments again */                  \
      "  pushl 44 + " #bytes                              \
      "(%esp)\n"                                          \
      "  .endr\n"                                         \
      "  call _" #name "@" #bytes                         \
      "\n"                                                \
      "  fstpt 28(%esp)\n"                                \
      "  fldenv (%esp)\n"                                 \
      "  fldt 28(%esp)\n"                                 \
      "  addl $44, %esp\n"                                \
      "  ret $" #bytes "\n");

#include "api/x87_returns.inc"
