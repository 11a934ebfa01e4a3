// Unsigned fixed-point numbers of 288 fractional bits, for the evaluations of
// exp and log in fixed point. Mul, DivSmall and Quotient truncate: each result
// is below the exact one by less than 2^-288, one unit of the last limb. Add,
// Sub, MulSmall and FromScaled are exact. Integers only: no floating-point
// state matters here.
#pragma once

#include <cstdint>

namespace kova {
namespace fixed {

constexpr int kLimbs = 10;

// The value sum of w[i] * 2^(-32 i): w[0] is the integer part.
struct Fixed {
  uint32_t w[kLimbs];
};

inline Fixed Integer(uint32_t n) noexcept {
  Fixed r{};
  r.w[0] = n;
  return r;
}

inline bool IsZero(const Fixed& a) noexcept {
  for (uint32_t w : a.w) {
    if (w != 0) return false;
  }
  return true;
}

inline bool Less(const Fixed& a, const Fixed& b) noexcept {
  for (int i = 0; i < kLimbs; ++i) {
    if (a.w[i] != b.w[i]) return a.w[i] < b.w[i];
  }
  return false;
}

// a + b; the integer part must not overflow.
inline Fixed Add(const Fixed& a, const Fixed& b) noexcept {
  Fixed r;
  uint64_t carry = 0;
  for (int i = kLimbs - 1; i >= 0; --i) {
    const uint64_t s = uint64_t{a.w[i]} + b.w[i] + carry;
    r.w[i] = static_cast<uint32_t>(s);
    carry = s >> 32;
  }
  return r;
}

// a - b for b <= a.
inline Fixed Sub(const Fixed& a, const Fixed& b) noexcept {
  Fixed r;
  uint32_t borrow = 0;
  for (int i = kLimbs - 1; i >= 0; --i) {
    const uint64_t d = uint64_t{a.w[i]} - b.w[i] - borrow;
    r.w[i] = static_cast<uint32_t>(d);
    borrow = static_cast<uint32_t>(d >> 63);
  }
  return r;
}

// a * m; the integer part must not overflow.
inline Fixed MulSmall(const Fixed& a, uint32_t m) noexcept {
  Fixed r;
  uint64_t carry = 0;
  for (int i = kLimbs - 1; i >= 0; --i) {
    const uint64_t p = uint64_t{a.w[i]} * m + carry;
    r.w[i] = static_cast<uint32_t>(p);
    carry = p >> 32;
  }
  return r;
}

// a / d, truncated; d > 0.
inline Fixed DivSmall(const Fixed& a, uint32_t d) noexcept {
  Fixed r;
  uint64_t rest = 0;
  for (int i = 0; i < kLimbs; ++i) {
    const uint64_t n = (rest << 32) | a.w[i];
    r.w[i] = static_cast<uint32_t>(n / d);
    rest = n % d;
  }
  return r;
}

// a * b, truncated; the integer part must not overflow.
inline Fixed Mul(const Fixed& a, const Fixed& b) noexcept {
  // Column c of the full product holds the weight 2^(-32 c).
  uint32_t column[2 * kLimbs] = {};
  for (int i = kLimbs - 1; i >= 0; --i) {
    uint64_t carry = 0;
    for (int j = kLimbs - 1; j >= 0; --j) {
      const uint64_t p = uint64_t{a.w[i]} * b.w[j] + column[i + j + 1] + carry;
      column[i + j + 1] = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    column[i] = static_cast<uint32_t>(carry);
  }
  Fixed r;
  for (int i = 0; i < kLimbs; ++i) r.w[i] = column[i + 1];
  return r;
}

// ln 2, truncated.
inline constexpr Fixed kLn2 = {{0x00000000, 0xb17217f7, 0xd1cf79ab, 0xc9e3b398,
                                0x03f2f6af, 0x40f34326, 0x7298b62d, 0x8a0d175b,
                                0x8baafa2b, 0xe7b87620}};

// The lowest weight a bit can have.
constexpr int kLowestBit = -32 * (kLimbs - 1);

// Sets the bit of weight 2^p, for p from 31 down to kLowestBit.
inline void SetBit(Fixed& a, int p) noexcept {
  const int from = 31 - p;  // bits counted from the top of w[0]
  a.w[from / 32] |= uint32_t{1} << (31 - from % 32);
}

// The bit of weight 2^p, for p from 31 down to kLowestBit (0 outside).
inline int BitAt(const Fixed& a, int p) noexcept {
  const int from = 31 - p;  // bits counted from the top of w[0]
  if (from < 0 || from >= 32 * kLimbs) return 0;
  return static_cast<int>(a.w[from / 32] >> (31 - from % 32)) & 1;
}

// The position of the highest bit set; a must not be zero.
inline int TopBit(const Fixed& a) noexcept {
  int p = 31;
  while (BitAt(a, p) == 0) --p;
  return p;
}

// True if a bit below weight 2^p is set.
inline bool AnyBitBelow(const Fixed& a, int p) noexcept {
  for (int q = p - 1; q >= kLowestBit; --q) {
    if (BitAt(a, q) != 0) return true;
  }
  return false;
}

// m * 2^e exactly, for m < 2^53 and the bits of m * 2^e within the format.
inline Fixed FromScaled(uint64_t m, int e) noexcept {
  Fixed r{};
  for (int b = 0; b < 53; ++b) {
    if ((m >> b) & 1) SetBit(r, e + b);
  }
  return r;
}

// n / d for integers n < d < 2^62, truncated.
inline Fixed Quotient(uint64_t n, uint64_t d) noexcept {
  Fixed r{};
  for (int p = -1; p >= kLowestBit; --p) {
    n <<= 1;
    if (n >= d) {
      n -= d;
      SetBit(r, p);
    }
  }
  return r;
}

// e^r for 0 <= r <= ln 2, r below its exact value by less than 2^-277: below
// e^r by less than 2^-276.
Fixed ExpOfReduced(const Fixed& r) noexcept;

// 2 atanh(s) = ln((1 + s) / (1 - s)) for 0 <= s < 1/3, s below its exact
// value by less than 2^-288: within 2^-277.
Fixed TwiceAtanh(const Fixed& s) noexcept;

// a * 2^scale rounded to the nearest double, ties to even, subnormal results
// included; a must not be zero and the result must not overflow.
double RoundToDouble(const Fixed& a, int scale) noexcept;

}  // namespace fixed
}  // namespace kova
