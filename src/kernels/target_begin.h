// Opens the code of one instruction set: every function defined between this
// header and target_end.h is compiled for KOVA_TARGET, a target string such
// as "avx2,fma". Every header the code uses, the standard ones among them,
// comes before this one: an inline function or template of the standard
// library first defined after it would be compiled for the instruction set as
// a weak copy, which the linker may pick for the portable code too.
// No include guard: each instruction set's file includes it once.
#if !defined(KOVA_TARGET)
#error "define KOVA_TARGET before including kernels/target_begin.h"
#endif

#define KOVA_PRAGMA_TEXT(...) _Pragma(#__VA_ARGS__)
#define KOVA_PRAGMA(...) KOVA_PRAGMA_TEXT(__VA_ARGS__)

#if defined(__clang__)
KOVA_PRAGMA(clang attribute push(__attribute__((target(KOVA_TARGET))),
                                 apply_to = function))
#else
#pragma GCC push_options
KOVA_PRAGMA(GCC target(KOVA_TARGET))
#endif
#pragma GCC diagnostic push
