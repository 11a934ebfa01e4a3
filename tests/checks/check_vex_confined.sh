#!/usr/bin/env bash
# VEX-encoded instructions (AVX and later, and the VEX-encoded integer
# instructions) stay in the code that runs only after the processor was found
# to have them. The portable and SSE2 objects hold none; the objects built
# for an instruction set (named avx*) hold none in a weak function, which
# the linker may pick for every caller; and in the linked library every
# function that holds one is a strong function of such an object.
# Usage: check_vex_confined.sh OBJDUMP NM LIBRARY OBJECT...   (arguments may
# also be ;-separated lists, as CMake passes the objects of a target)
set -euo pipefail
objdump=$1 nm=$2 library=$3
shift 3
objects=()
for arg in "$@"; do
  IFS=';' read -ra parts <<<"$arg"
  objects+=("${parts[@]}")
done
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The functions of a file that hold a VEX-encoded instruction, by symbol.
vex_functions() {
  "$objdump" -d --no-show-raw-insn "$1" |
    awk -F'\t' '/^[0-9a-f]+ <.*>:$/ { name = substr($0, index($0, "<") + 1); sub(/>:$/, "", name) }
      NF >= 2 { split($2, word, " "); op = word[1]
        if ((op ~ /^v/ && op !~ /^ver[rw]$/) || op ~ /^k(mov|and|or|xor|not|shift|test|add|unpck)/ ||
            op ~ /^(andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx)$/) print name }' |
    sort -u
}

# Function symbols a file defines, with the binding nm gives them.
strong_functions() { "$nm" --defined-only "$1" | awk '$2 ~ /^[tT]$/ { print $3 }' | sort -u; }
weak_functions() { "$nm" --defined-only "$1" | awk '$2 ~ /^[wW]$/ { print $3 }' | sort -u; }

allowed=""
for object in "${objects[@]}"; do
  vex=$(vex_functions "$object")
  case "$(basename "$object")" in
    avx*)
      weak=$(comm -12 <(echo "$vex") <(weak_functions "$object") | grep . || true)
      [ -z "$weak" ] || fail "$(basename "$object") has VEX code in weak functions: $(tr '\n' ' ' <<<"$weak")"
      allowed+=$(strong_functions "$object")$'\n' ;;
    *)
      [ -z "$vex" ] || fail "$(basename "$object") has VEX code in: $(tr '\n' ' ' <<<"$vex")" ;;
  esac
done
stray=$(comm -23 <(vex_functions "$library") <(sort -u <<<"$allowed") | grep . || true)
[ -z "$stray" ] || fail "$(basename "$library") has VEX code outside the instruction-set code: $(tr '\n' ' ' <<<"$stray")"
echo "VEX code: only in instruction-set code, in ${#objects[@]} objects and $(basename "$library")"
[ "$failures" -eq 0 ]
