#!/usr/bin/env bash
# The shared library must export exactly the entry points the header declares.
set -euo pipefail
lib=$1 header=$2
expected=$(grep -oE 'KOVA_CALL +[A-Za-z0-9_]+\(' "$header" | sed -E 's/KOVA_CALL +//; s/\($//' | sort)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | grep -v '^KOVA_1$' | sort)
if [ "$expected" != "$actual" ]; then
  diff <(echo "$expected") <(echo "$actual") || true
  echo "exported symbols differ from the header" >&2
  exit 1
fi
count=$(echo "$actual" | wc -l)
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
[ "$soname" = "libkova.so.1" ] || { echo "unexpected SONAME '$soname'" >&2; exit 1; }
echo "exports: $count entry points, SONAME $soname"
