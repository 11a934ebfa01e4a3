// exp and log of the library's own, correctly rounded (to nearest, ties to
// even) on the arguments the library passes them, so that every platform,
// compiler and instruction set gives the same bits. They compute in SSE2 (or
// plain C++) in round-to-nearest and expect the entry point to have set it
// (api/fp_env.h).
#pragma once

namespace kova {

// e^x for x <= 0 or NaN: +0.0 below the last argument with a nonzero result,
// subnormal results rounded once, 1.0 for -0.0, NaN for NaN.
double Exp(double x) noexcept;

// e^x for -745.2 <= x < -2^-54, in fixed point alone: the slow evaluation
// that Exp ends with where the ones in double and double-double cannot
// decide. The lanes of the vector loops that neither decides go to Exp.
double ExpInFixedPoint(double x) noexcept;

// ln(x) for 0 < x < 1 (subnormal x included), in fixed point alone: it is
// taken once per network.
double Log(double x) noexcept;

}  // namespace kova
