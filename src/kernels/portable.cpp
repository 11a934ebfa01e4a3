// The distance loops and exp in plain C++, for processors without SSE2 and as
// the yardstick of the others in tests.
#include <cstdint>

#include "kernels/activation.h"
#include "kernels/instruction_sets.h"
#include "kernels/loops-inl.h"
#include "math/bits.h"
#include "math/exp_table.h"

namespace kova {

namespace {

// Plain C++, for processors without SSE2 and as the yardstick in tests.
struct PortablePack {
  // ForEachBlock takes groups in pairs with this value and sums a last odd group by itself, so
  // five groups run as 2 + 2 + 1.
  static constexpr int kGroupsAtOnce = 2;
  static constexpr int kWidth = kLanes;
  // Comparisons fill one bool per lane, and Select, And, Or and Bits read them back lane for lane.
  struct Mask {
    bool v[kLanes];
  };
  double v[kLanes];

  // op applied lane by lane: a Mask for comparisons, a pack for arithmetic.
  template <typename Result, typename Op>
  static Result Lanewise(const PortablePack& a, const PortablePack& b,
                         Op op) noexcept {
    Result r;
    for (int32_t l = 0; l < kLanes; ++l) r.v[l] = op(a.v[l], b.v[l]);
    return r;
  }
  static Mask Less(PortablePack a, PortablePack b) noexcept {
    return Lanewise<Mask>(a, b, [](double x, double y) { return x < y; });
  }
  // A NaN on either side gives false, so TermsOf counts a lane with a NaN difference as not near.
  static Mask AtLeast(PortablePack a, PortablePack b) noexcept {
    return Lanewise<Mask>(a, b, [](double x, double y) { return x >= y; });
  }
  // Equal(e, e) is false only for NaN, which is how Accumulator::Add finds NaN lanes; -0.0 and 0.0
  // compare equal.
  static Mask Equal(PortablePack a, PortablePack b) noexcept {
    return Lanewise<Mask>(a, b, [](double x, double y) { return x == y; });
  }
  static Mask And(Mask a, Mask b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) a.v[l] = a.v[l] && b.v[l];
    return a;
  }
  static Mask Or(Mask a, Mask b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) a.v[l] = a.v[l] || b.v[l];
    return a;
  }
  // Lane l becomes bit l: true in lanes 0 and 1 alone gives 1 | 2 = 3. Zero means no lane is set,
  // the test TermsOf uses to return early.
  static unsigned Bits(Mask m) noexcept {
    unsigned bits = 0;
    for (int32_t l = 0; l < kLanes; ++l) bits |= unsigned{m.v[l]} << l;
    return bits;
  }
  static PortablePack Select(Mask m, PortablePack a, PortablePack b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) b.v[l] = m.v[l] ? a.v[l] : b.v[l];
    return b;
  }
  static PortablePack MulAdd(PortablePack a, PortablePack b,
                             PortablePack c) noexcept {
    return a * b + c;
  }
  // p must be the rounded product a * b already computed by the caller; the result is what that
  // rounding lost.
  static PortablePack ProductError(PortablePack a, PortablePack b,
                                   PortablePack p) noexcept {
    return exp_lanes::DekkerError(a, b, p);
  }
  // t must still contain the rounding shift, because the table index is taken from its bits;
  // TermsOf therefore passes t and not m.
  static void Lookup(PortablePack t, PortablePack& hi,
                     PortablePack& lo) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) {
      const Exp2Entry& e = kExp2Table[exp_lanes::TableIndex(BitsOf(t.v[l]))];
      hi.v[l] = e.hi;
      lo.v[l] = e.lo;
    }
  }
  static PortablePack Scale(PortablePack t, uint64_t bias) noexcept {
    for (double& v : t.v) v = FromBits(exp_lanes::ScaleBits(BitsOf(v), bias));
    return t;
  }

  // Reads kLanes doubles whatever the caller has left, so a shorter tail must be padded first, as
  // ScanShiftedSum does.
  static PortablePack Load(const double* p) noexcept {
    PortablePack r;
    for (int32_t l = 0; l < kLanes; ++l) r.v[l] = p[l];
    return r;
  }
  static PortablePack Splat(double s) noexcept {
    PortablePack r;
    for (double& x : r.v) x = s;
    return r;
  }
  void Store(double* p) const noexcept {
    for (int32_t l = 0; l < kLanes; ++l) p[l] = v[l];
  }
  friend PortablePack operator+(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(a, b,
                                  [](double x, double y) { return x + y; });
  }
  friend PortablePack operator-(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(a, b,
                                  [](double x, double y) { return x - y; });
  }
  friend PortablePack operator*(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(a, b,
                                  [](double x, double y) { return x * y; });
  }
  friend PortablePack operator/(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(a, b,
                                  [](double x, double y) { return x / y; });
  }
  // The order of the operands matters for NaN, since a false comparison yields b: Min(NaN, 3.0) is
  // 3.0 but Min(3.0, NaN) is NaN. ExponentStore passes the running minimum second, so a NaN
  // distance leaves it unchanged.
  static PortablePack Min(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(
        a, b, [](double x, double y) { return x < y ? x : y; });
  }
  // As in Min, a NaN in either operand yields b, so TermsOf's Max(d.hi, kKeptFrom) turns a NaN
  // into -708.0 before the table lookup.
  static PortablePack Max(PortablePack a, PortablePack b) noexcept {
    return Lanewise<PortablePack>(
        a, b, [](double x, double y) { return x > y ? x : y; });
  }
  static PortablePack ZeroWidthSpike(PortablePack e, PortablePack d2,
                                     PortablePack s2) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) {
      // The quotient cannot stand here: for d2 = 0.0 it is -0.0 / 0.0, a NaN.
      if (s2.v[l] == 0.0) e.v[l] = Exponent(d2.v[l], s2.v[l]);
    }
    return e;
  }
  static bool AnyAtLeast(PortablePack a, PortablePack b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) {
      if (a.v[l] >= b.v[l]) return true;
    }
    return false;
  }
  static bool AllLess(PortablePack a, PortablePack b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) {
      // Negating the comparison makes a NaN lane fail, which a test for >= would let through.
      // AllOut then keeps summing that block. The starting limit of -infinity also fails here, so
      // the first block is never given up.
      if (!(a.v[l] < b.v[l])) return false;
    }
    return true;
  }
  static bool AllAtMost(PortablePack a, PortablePack b) noexcept {
    for (int32_t l = 0; l < kLanes; ++l) {
      // Equality passes: a distance equal to the nearest so far cannot lower the minimum.
      if (!(a.v[l] <= b.v[l])) return false;
    }
    return true;
  }
};

}  // namespace

// A const at namespace scope has internal linkage by default; extern lets other source files link
// to this table.
extern const DistanceKernels kPortableKernels =
    lanes::KernelsOf<PortablePack>();

}  // namespace kova
