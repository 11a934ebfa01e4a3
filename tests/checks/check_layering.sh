#!/usr/bin/env bash
# The parts of src/ are layered, from the top down: api, snapshot, net,
# index, kernels, math. A file includes the library's headers only from its own part
# and the parts below it, and kova.h (the public header) only in api. Every
# folder of src/ is one of the parts, so that a new one is placed in the
# order before it is used.
# Usage: check_layering.sh SOURCE_DIR
set -euo pipefail
root=$1
parts=(math kernels index net snapshot api)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

for folder in "$root"/src/*/; do
  name=$(basename "$folder")
  [[ " ${parts[*]} " == *" $name "* ]] || fail "src/$name is not a part of the layering"
done

includes=0
for level in "${!parts[@]}"; do
  part=${parts[$level]}
  allowed=" ${parts[*]:0:level+1} "
  while IFS=: read -r file included; do
    includes=$((includes + 1))
    case $included in
      kova.h) below=api ;;
      */*) below=${included%%/*} ;;
      *) below="" ;;
    esac
    [[ -n $below && $allowed == *" $below "* ]] ||
      fail "${file#"$root"/} ($part) includes $included"
  done < <(grep -rHoE '^#include "[^"]+"' "$root/src/$part" |
    sed -E 's/:#include "([^"]+)"$/:\1/')
done
echo "layering: $includes includes in ${#parts[@]} parts, $failures running upward"
[ "$failures" -eq 0 ]
