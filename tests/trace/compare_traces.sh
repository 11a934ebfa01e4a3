#!/usr/bin/env bash
# Runs the trace twice and compares the results line by line: on Linux and
# under Wine, in the 32-bit and the 64-bit DLL, or in two kinds of host.
# Counts, codes, hit counts, widths, centres and weights ("exact") must have
# the same bits. Outputs and activations ("exp") carry exp: their differences
# are counted in units in the last place (ulp), reported, and must not exceed
# MAX-ULP (0: the library's exp is correctly rounded on every platform).
# Usage: compare_traces.sh MAX-ULP COMMAND... -- OTHER-COMMAND...
set -euo pipefail
max_ulp=$1
shift
first=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  first+=("$1")
  shift
done
[ $# -gt 1 ] || { echo "usage: compare_traces.sh MAX-ULP COMMAND... -- OTHER-COMMAND..."; exit 2; }
shift
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
run() {  # FILE COMMAND...: the trace, with Windows line ends removed
  local file=$1
  shift
  "$@" >"$file" || { echo "FAIL: $* exited with $?"; exit 1; }
  sed -i 's/\r$//' "$file"
}
run "$out/first" "${first[@]}"
run "$out/second" "$@"
paste -d ' ' "$out/first" "$out/second" | awk -v max="$max_ulp" '
  function word(h, from,   v, i) {  # 8 hex digits as a number
    v = 0
    for (i = from; i < from + 8; ++i) v = v * 16 + index("0123456789abcdef", substr(h, i, 1)) - 1
    return v
  }
  function ulps(a, b,   d) {
    if ((substr(a, 1, 1) >= "8") != (substr(b, 1, 1) >= "8")) return 2^62
    d = (word(a, 1) - word(b, 1)) * 4294967296 + word(a, 9) - word(b, 9)
    return d < 0 ? -d : d
  }
  NF != 6 || $1 != $4 || $2 != $5 { print "FAIL: the traces part at line " NR ": " $0; bad = 1; exit 1 }
  $1 == "exact" { ++exact; if ($3 != $6) { print "FAIL: " $2 " differs: " $3 " " $6; bad = 1 } }
  $1 == "exp" {
    ++outputs; d = ulps($3, $6)
    if (d > 0) ++differ
    if (d > worst) { worst = d; where = $2 }
  }
  END {
    if (bad) exit 1
    printf "exact: %d values, all identical; exp: %d values, %d differ, at most %d ulp%s\n",
      exact, outputs, differ, worst, (worst > 0 ? " (" where ")" : "")
    if (worst > max) { print "FAIL: more than " max " ulp"; exit 1 }
  }'
