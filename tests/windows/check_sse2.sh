#!/usr/bin/env bash
# The library computes in SSE2, never on the x87 unit, whose wider registers
# would round differently from the Linux build. Scans the library's objects
# and the linked DLL, the runtime code linked into it included, function by
# function. The x87 instructions allowed anywhere are exact moves: those of
# the 32-bit calling convention, which returns a double in st(0) (loads,
# stores, exchanges and sign changes), and fild, the conversion of a 64-bit
# integer that SSE2 lacks in 32-bit code (precision control does not apply to
# it). Beyond those, only the runtime functions listed below may use the x87
# unit.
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

exact_moves='fld[ls]?|fld1|fldz|fstp?[ls]?|fxch|fchs|fabs|fild[lsq]?|fildll'
# - MinGW's printf and its conversion of floating point to decimal, which the
#   runtime's default terminate handler links in to print the exception's
#   type. No entry point lets an exception escape, so none of it runs in a
#   call.
# - _fpreset, the runtime's x87 reset, which its TLS callback calls for a new
#   thread only; the DLL's TLS initialisation passes that callback the process
#   notifications alone, so it never runs.
runtime_allowed='_?(__mingw_pformat|__pformat_(cvt|efloat|float|gfloat)|__gdtoa|_fpreset)'

# One line per x87 instruction: the function it is in, then the mnemonic.
# The linker places .gcc_except_table, data, in the DLL's code section; its
# bytes are not instructions.
listing=$("$objdump" -d --no-show-raw-insn "${files[@]}" |
  awk -F'\t' '
    /^[0-9a-f]+ <.*>:$/ { function_name = substr($0, index($0, "<") + 1)
                          sub(/>:$/, "", function_name) }
    NF >= 2 && function_name != ".gcc_except_table" {
      split($2, word, " ")
      if (word[1] ~ /^f/) print function_name, word[1]
    }')
x87=$(grep -vE " ($exact_moves)\$" <<<"$listing" |
  grep -vE "^($runtime_allowed) " | sort | uniq -c || true)
if [ -n "$x87" ]; then
  echo "FAIL: x87 arithmetic (count, function, instruction):"
  echo "$x87"
  exit 1
fi
echo "no x87 arithmetic outside the allowed runtime functions in ${#files[@]} files"
