// The correctly rounded exp and log of MPFR, with the subnormal range of
// binary64, as the yardstick for the library's own.
#pragma once

#include <mpfr.h>

namespace oracle {

// Sets MPFR's exponent range to binary64's, subnormals included; call once
// per thread before the functions below.
inline void UseDoubleRange() {
  mpfr_set_emin(-1073);
  mpfr_set_emax(1024);
}

template <typename F>
double Rounded(double x, F f) {
  mpfr_t a, y;
  mpfr_init2(a, 53);
  mpfr_init2(y, 53);
  mpfr_set_d(a, x, MPFR_RNDN);
  const int t = f(y, a, MPFR_RNDN);
  mpfr_subnormalize(y, t, MPFR_RNDN);
  const double r = mpfr_get_d(y, MPFR_RNDN);
  mpfr_clear(a);
  mpfr_clear(y);
  return r;
}

inline double Exp(double x) { return Rounded(x, mpfr_exp); }
inline double Log(double x) { return Rounded(x, mpfr_log); }
inline double Exp2(double x) { return Rounded(x, mpfr_exp2); }

}  // namespace oracle
