#!/usr/bin/env bash
# The library's own code computes in SSE2, never on the x87 unit, whose wider
# registers would round differently from the Linux build. The only x87
# instructions allowed are exact moves: those of the 32-bit calling
# convention, which returns a double in st(0) (loads, stores, exchanges and
# sign changes), and fild, the conversion of a 64-bit integer that SSE2 lacks
# in 32-bit code (precision control does not apply to it).
# Usage: check_sse2.sh OBJDUMP OBJECT-OR-ARCHIVE...   (arguments may also be
# ;-separated lists, as CMake passes the objects of a target)
set -euo pipefail
objdump=$1
shift
files=()
for arg in "$@"; do
  IFS=';' read -ra parts <<<"$arg"
  files+=("${parts[@]}")
done
listing=$("$objdump" -d --no-show-raw-insn "${files[@]}")
x87=$(awk -F'\t' 'NF >= 2 { split($2, word, " "); print word[1] }' <<<"$listing" |
  grep -E '^f' |
  grep -vxE 'fld[ls]?|fld1|fldz|fstp?[ls]?|fxch|fchs|fabs|fild[lsq]?|fildll' |
  sort | uniq -c || true)
if [ -n "$x87" ]; then
  echo "FAIL: x87 arithmetic in the library's code:"
  echo "$x87"
  exit 1
fi
echo "no x87 arithmetic in ${#files[@]} files"
