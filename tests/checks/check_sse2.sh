#!/usr/bin/env bash
# The library computes in SSE2, never on the x87 unit, whose wider registers
# would round differently from the Linux build. Scans the library's objects
# and the linked DLL, the runtime code linked into it included, function by
# function. The only x87 instructions allowed are exact moves: those of the
# 32-bit calling convention, which returns a double in st(0) (loads, stores,
# exchanges and sign changes), and fild of a 64-bit integer, a conversion
# SSE2 lacks in 32-bit code, which the library uses only for a total below
# 2^53 (exact, so neither precision nor rounding control applies). The x87
# boundary of the 32-bit DLL (src/api/windows/x87_boundary.cpp: the stubs
# X87Return_* and kova::SaveX87IfUnmasked and kova::RestoreX87) may also save
# and load the host's x87 environment (fnstcw, fnstenv, fldenv) and move the
# result as 80 bits (fstpt, fldt), which is exact and raises nothing.
# Usage: check_sse2.sh OBJDUMP OBJECT-ARCHIVE-OR-DLL...   (arguments may also
# be ;-separated lists, as CMake passes the objects of a target)
set -euo pipefail
objdump=$1
shift
files=()
for arg in "$@"; do
  IFS=';' read -ra parts <<<"$arg"
  files+=("${parts[@]}")
done

exact_moves='fld[ls]?|fld1|fldz|fstp?[ls]?|fxch|fchs|fabs|fildll'
boundary='^(_X87Return_[A-Za-z0-9]+@[0-9]+|__ZN4kova(17SaveX87IfUnmasked|10RestoreX87)E.*)$'
boundary_moves='fnstcw|fnstenv|fldenv|fstpt|fldt'

# One line per x87 instruction other than an exact move: the function it is
# in, then the mnemonic. The linker places data in the DLL's code section, the
# tables of static constructors and destructors and .gcc_except_table; their
# bytes are not instructions.
x87=$("$objdump" -d --no-show-raw-insn "${files[@]}" |
  awk -F'\t' -v moves="^($exact_moves)\$" -v boundary="$boundary" \
    -v boundary_moves="^($boundary_moves)\$" \
    -v data='^(_*[CD]TOR_LIST__|[.][cd]tors|[.]gcc_except_table)' '
    /^[0-9a-f]+ <.*>:$/ { function_name = substr($0, index($0, "<") + 1)
                          sub(/>:$/, "", function_name) }
    NF >= 2 && function_name !~ data {
      split($2, word, " ")
      if (word[1] ~ /^f/ && word[1] !~ moves &&
          !(function_name ~ boundary && word[1] ~ boundary_moves))
        print function_name, word[1]
    }' | sort | uniq -c)
if [ -n "$x87" ]; then
  echo "FAIL: x87 instructions other than exact moves (count, function, instruction):"
  echo "$x87"
  exit 1
fi
echo "no x87 instruction but exact moves in ${#files[@]} files"
