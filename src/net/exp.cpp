// exp's fast path in double-double arithmetic, its rounding test, and the
// cases around it.
//
// x = (128 k + j) ln2/128 + r with |r| <= 0.5000001 ln2/128 < 2^-8.52, and
// e^x = 2^k 2^(j/128) e^r. r comes as rh + rl within 2^-112; e^r - 1 is a
// degree-7 polynomial in r (Taylor, truncation below 2^-83.4) whose higher
// terms use rh alone, and the product with the table entry is formed in
// double-double. The error of y = yh + yl against 2^(j/128) e^r, term by term:
//   truncation 2^-83.4; the rounding of the coefficients 1/3! .. 1/7!, at most
//   2^-53 of each term, 2^-80.9; Horner's rounding in q (about 1/6, within
//   2^-55.9), times r^3: 2^-81.4; the rounding of rh q (below 2^-11.1) times
//   r^2: 2^-82; rh for r in q, |rl| < 2^-60.4 times 1/6 r^2: 2^-80;
//   the double-double steps and the table, 2^-100 altogether.
// So |y - 2^(j/128) e^r| < 2^-78.4 y, and the test below allows 2^-77 y.
#include <cstdint>
#include <cstring>

#include "net/exp_log.h"
#include "net/exp_table.h"

namespace kova {

namespace {

// ln2/128 = kStepHi + kStepMid + kStepLo within 2^-135: the first two have 35
// significant bits, so that n times them is exact for |n| < 2^18.
constexpr double kStepHi = 0x1.62e42fef80000p-8;
constexpr double kStepMid = 0x1.1cf79abc80000p-43;
constexpr double kStepLo = 0x1.e3b39803f2f6bp-79;
constexpr double kInvStep = 0x1.71547652b82fep+7;  // 128/ln2
// Adding and subtracting it rounds a double below 2^51 to an integer.
constexpr double kRoundShift = 0x1.8p52;
// Results below 2^-1075 round to +0.0: e^x < 2^-1075 for x < -745.14.
constexpr double kZeroBelow = -745.2;
// e^x rounds to 1.0 from here on: 1 - 2^-54 < e^x <= 1.
constexpr double kOneFrom = -0x1p-54;
// The relative error the rounding test allows.
constexpr double kTolerance = 0x1p-77;
// 1/n! for n = 3 to 7, rounded.
constexpr double kC3 = 0x1.5555555555555p-3;
constexpr double kC4 = 0x1.5555555555555p-5;
constexpr double kC5 = 0x1.1111111111111p-7;
constexpr double kC6 = 0x1.6c16c16c16c17p-10;
constexpr double kC7 = 0x1.a01a01a01a01ap-13;

double FromBits(uint64_t b) noexcept {
  double x;
  std::memcpy(&x, &b, sizeof x);
  return x;
}

// a + b exactly, for |a| >= |b| or a = 0.
DoubleDouble FastTwoSum(double a, double b) noexcept {
  const double s = a + b;
  return {s, b - (s - a)};
}

// a + b exactly.
DoubleDouble TwoSum(double a, double b) noexcept {
  const double s = a + b;
  const double bb = s - a;
  return {s, (a - (s - bb)) + (b - bb)};
}

// a = hi + lo with 26 significant bits each (Veltkamp).
DoubleDouble Split(double a) noexcept {
  const double c = 0x1.0000002p27 * a;  // 2^27 + 1
  const double hi = c - (c - a);
  return {hi, a - hi};
}

// a b exactly (Dekker), for products far from overflow and underflow.
DoubleDouble TwoProduct(double a, double b) noexcept {
  const double p = a * b;
  const DoubleDouble as = Split(a);
  const DoubleDouble bs = Split(b);
  const double err =
      ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
  return {p, err};
}

// n rounded to the nearest integer, ties to even, for 0 <= n < 2^53.
double RoundToInteger(double n) noexcept {
  return n < 0x1p52 ? (n + 0x1p52) - 0x1p52 : n;
}

// The nearest integer to a small |n| < 2^50, ties to even.
double NearestSmall(double n) noexcept {
  return (n + kRoundShift) - kRoundShift;
}

// Rounds 2^k y, y = yh + yl within kTolerance y of the exact value, to
// nearest; false when the error bound straddles a rounding boundary.
bool RoundScaled(double yh, double yl, int32_t k, double* result) noexcept {
  if (k > -1022) {  // y > 0.99, so 2^k y is normal
    const double e = yh * kTolerance;
    const double low = yh + (yl - e);
    if (low != yh + (yl + e)) return false;
    *result = low * FromBits(static_cast<uint64_t>(k + 1023) << 52);
    return true;
  }
  // Subnormal or at the edge of the normals: round d = 2^(k+1074) y < 2^53 to
  // an integer, the result in units of 2^-1074; k + 1074 >= -2.
  const double scale = FromBits(static_cast<uint64_t>(k + 1074 + 1023) << 52);
  const double dh = yh * scale;
  const double dl = yl * scale;
  const double n = RoundToInteger(dh);
  const double f = (dh - n) + dl;  // |f| < 2; dh - n is exact
  // The rounding of f and of f +- e stays below 2^-51.
  const double e = dh * kTolerance + 0x1p-50;
  const double step = NearestSmall(f - e);
  if (step != NearestSmall(f + e)) return false;
  *result = (n + step) * 0x1p-1074;  // exact: n + step < 2^53
  return true;
}

}  // namespace

double Exp(double x) noexcept {
  if (x != x) return x;
  if (x < kZeroBelow) return 0.0;
  if (x >= kOneFrom) return 1.0;
  // m = 128 k + j, the nearest integer to x 128/ln2 (|m| < 2^18). x - m
  // kStepHi is exact: both are multiples of 2^-61 (x is 0 or |x| > 2^-9) and
  // the difference is below 2^-8; TwoSum then adds -m kStepMid exactly.
  const double md = (x * kInvStep + kRoundShift) - kRoundShift;
  const auto m = static_cast<int32_t>(md);
  const int32_t j = m & (kExpTableSize - 1);
  const int32_t k = (m - j) / kExpTableSize;
  DoubleDouble r = TwoSum(x - md * kStepHi, -(md * kStepMid));
  r.lo -= md * kStepLo;
  // e^r - 1 = r + r^2 (1/2 + r q).
  const double q =
      kC3 + r.hi * (kC4 + r.hi * (kC5 + r.hi * (kC6 + r.hi * kC7)));
  const DoubleDouble a = FastTwoSum(0.5, r.hi * q);
  DoubleDouble s = TwoProduct(r.hi, r.hi);
  s.lo += 2.0 * r.hi * r.lo;
  DoubleDouble b = TwoProduct(s.hi, a.hi);
  b.lo += s.hi * a.lo + s.lo * a.hi;
  DoubleDouble p = FastTwoSum(r.hi, b.hi);
  p.lo += r.lo + b.lo;
  // y = t (1 + p) for the table entry t.
  const DoubleDouble t = kExp2Table[j];
  const DoubleDouble tp = TwoProduct(t.hi, p.hi);
  DoubleDouble y = FastTwoSum(t.hi, tp.hi);
  y.lo += tp.lo + (t.lo + (t.hi * p.lo + t.lo * p.hi));
  double result;
  return RoundScaled(y.hi, y.lo, k, &result) ? result : ExpAccurate(x);
}

}  // namespace kova
