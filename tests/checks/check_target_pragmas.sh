#!/usr/bin/env bash
# A source compiled in part for another instruction set (between
# kernels/target_begin.h and target_end.h, which hold #pragma GCC target or
# clang's attribute push) includes every standard header before the pragma: an inline function or template of the standard library first
# defined after it is compiled for that instruction set as a weak copy, which
# the linker may pick for the portable code too, where it faults on a
# processor without the instructions. Read from the preprocessed sources, so
# that headers reached through the project's own headers count. The
# compiler's intrinsics headers (*intrin.h) are exempt: their functions are
# always inlined and never leave a copy of their own.
# Usage: check_target_pragmas.sh CXX SOURCE_DIR
set -euo pipefail
cxx=$1 root=$2
failures=0
mapfile -t sources < <(grep -rlE '^#include "kernels/target_begin.h"|^#pragma (GCC target|clang attribute push)' "$root/src" --include='*.cpp')
for source in "${sources[@]}"; do
  late=$("$cxx" -std=c++17 -E -I"$root/include" -I"$root/src" "$source" |
    awk '/^#pragma (GCC target|clang attribute push)/ { inside = 1; next }
         /^#pragma (GCC pop_options|clang attribute pop)/ { inside = 0; next }
         inside && /^# [0-9]+ ".*" 1 3/ && $3 !~ /intrin\.h"$/ { print $3 }' |
    sort -u)
  if [ -n "$late" ]; then
    echo "FAIL: ${source#"$root"/} includes these system headers after its target pragma:"
    echo "$late"
    failures=$((failures + 1))
  fi
done
echo "target pragmas: ${#sources[@]} sources, $failures including system headers after the pragma"
[ "$failures" -eq 0 ]
