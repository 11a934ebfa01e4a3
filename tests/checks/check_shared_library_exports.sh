#!/usr/bin/env bash
# The shared library exports exactly the entry points the header declares,
# under the SONAME libkova.so.1.
# Usage: check_shared_library_exports.sh LIBRARY kova.h
set -euo pipefail
lib=$1 header=$2
expected=$(grep -oE 'KOVA_CALL +[A-Za-z0-9_]+\(' "$header" | sed -E 's/KOVA_CALL +//; s/\($//' | sort)
actual=$(nm -D --defined-only "$lib" | awk '{print $3}' | sed 's/@.*//' | grep -v '^KOVA_1$' | sort)
if [ "$expected" != "$actual" ]; then
  diff <(echo "$expected") <(echo "$actual") || true
  echo "exported symbols differ from the header" >&2
  exit 1
fi
soname=$(objdump -p "$lib" | awk '/SONAME/ {print $2}')
[ "$soname" = "libkova.so.1" ] || { echo "unexpected SONAME '$soname'" >&2; exit 1; }
echo "exports: the $(wc -l <<<"$actual") entry points of the header, SONAME $soname"
