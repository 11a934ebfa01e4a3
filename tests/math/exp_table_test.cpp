// The table of exp's evaluations, recomputed with MPFR: every entry is the
// nearest double to 2^(j/512) and the nearest double to the rest, and the
// committed src/math/exp_table.h is exactly the header written from them.
// Run with KOVA_WRITE_EXP_TABLE=FILE, the test writes that header to FILE.
#include "math/exp_table.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace {

kova::Exp2Entry Entry(int j) {
  mpfr_t v, rest;
  mpfr_inits2(300, v, rest, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_si(v, j, MPFR_RNDN);
  mpfr_div_2ui(v, v, kova::kExpTableBits, MPFR_RNDN);
  mpfr_exp2(v, v, MPFR_RNDN);
  const double hi = mpfr_get_d(v, MPFR_RNDN);
  mpfr_sub_d(rest, v, hi, MPFR_RNDN);
  const double lo = mpfr_get_d(rest, MPFR_RNDN);
  mpfr_clears(v, rest, static_cast<mpfr_ptr>(nullptr));
  return {hi, lo};
}

// A double as the table writes it: 13 hexadecimal digits of fraction, 0x0p+0
// for zero.
std::string Hex(double x) {
  if (x == 0.0) return "0x0p+0";
  char text[32];
  std::snprintf(text, sizeof text, "%.13a", x);
  return text;
}

std::string TableHeader() {
  std::string source =
      "// 2^(j/512) for j = 0 to 511 as hi + lo: hi the nearest double and lo "
      "the\n"
      "// nearest double to the rest, so that their sum is within 2^-106 hi of "
      "the\n"
      "// exact value. One entry's halves sit side by side, so that one "
      "16-byte load\n"
      "// reads both. Written by tests/math/exp_table_test.cpp, which "
      "recomputes every\n"
      "// entry with MPFR and prints this header when asked to.\n"
      "#pragma once\n\n"
      "namespace kova {\n\n"
      "constexpr int kExpTableBits = 9;\n"
      "constexpr int kExpTableSize = 1 << kExpTableBits;\n\n"
      "struct Exp2Entry {\n"
      "  double hi, lo;\n"
      "};\n\n"
      "alignas(64) inline constexpr Exp2Entry kExp2Table[kExpTableSize] = {\n";
  for (int j = 0; j < kova::kExpTableSize; ++j) {
    const kova::Exp2Entry e = Entry(j);
    source += "    {" + Hex(e.hi) + ", " + Hex(e.lo) + "},\n";
  }
  return source + "};\n\n}  // namespace kova\n";
}

TEST(ExpTable, HoldsTheNearestDoubleDoubles) {
  for (int j = 0; j < kova::kExpTableSize; ++j) {
    const kova::Exp2Entry e = Entry(j);
    EXPECT_EQ(kova::kExp2Table[j].hi, e.hi) << j;
    EXPECT_EQ(kova::kExp2Table[j].lo, e.lo) << j;
  }
}

TEST(ExpTable, CommittedHeaderIsTheGeneratedOne) {
  const std::string generated = TableHeader();
  if (const char* out = std::getenv("KOVA_WRITE_EXP_TABLE")) {
    std::ofstream(out) << generated;
  }
  std::ifstream in(std::string(KOVA_SOURCE_DIR) + "/src/math/exp_table.h");
  std::ostringstream committed;
  committed << in.rdbuf();
  EXPECT_EQ(committed.str(), generated)
      << "KOVA_WRITE_EXP_TABLE=FILE writes the generated header";
}

}  // namespace
