#!/usr/bin/env bash
# The library's own code computes in SSE2, never on the x87 unit, whose wider
# registers would round differently from the Linux build. The only x87
# instructions allowed are the exact moves of the 32-bit calling convention,
# which returns a double in st(0): loads, stores, exchanges and sign changes.
# Usage: check_sse2.sh OBJDUMP OBJECT-OR-ARCHIVE...
set -euo pipefail
objdump=$1
shift
x87=$("$objdump" -d --no-show-raw-insn "$@" |
  awk -F'\t' 'NF >= 2 { split($2, word, " "); print word[1] }' |
  grep -E '^f' |
  grep -vxE 'fld[ls]?|fld1|fldz|fstp?[ls]?|fxch|fchs|fabs' | sort | uniq -c || true)
if [ -n "$x87" ]; then
  echo "FAIL: x87 arithmetic in the library's code:"
  echo "$x87"
  exit 1
fi
echo "no x87 arithmetic in $# files"
