#!/usr/bin/env bash
# KOVA.dll as the Windows loader sees it: exactly the names of the export list,
# in the sorted order the loader's binary search needs, DeleteNeuron only under
# its decorated name and with the meaning that name encodes, and imports from
# Windows' own DLLs only.
# Usage: check_dll_exports.sh OBJDUMP UNDNAME KOVA.dll KOVA.def kova.h
set -euo pipefail
objdump=$1 undname=$2 dll=$3 def=$4 header=$5
export LC_ALL=C
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

table=$("$objdump" -p "$dll")
exported=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
  sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
# A plain entry is exported without its @bytes; "symbol == name" as name.
listed=$(sed -n '/^EXPORTS/,$p' "$def" | sed -n 's/^[[:space:]]\{1,\}//p' |
  sed -E 's/^.* == //; s/@[0-9]+$//')

[ "$(sort <<<"$exported")" = "$(sort <<<"$listed")" ] ||
  fail "exports differ from $def: $(diff <(sort <<<"$listed") <(sort <<<"$exported") | grep '^[<>]' | tr '\n' ' ')"
[ "$(sort <<<"$exported")" = "$exported" ] || fail "export names are not in sorted order"

declared=$(grep -oE 'KOVA_CALL +[A-Za-z0-9_]+\(' "$header" |
  sed -E 's/KOVA_CALL +//; s/\($//' | sort)
[ "$(wc -l <<<"$exported")" -eq "$(wc -l <<<"$declared")" ] ||
  fail "$(wc -l <<<"$exported") exports for $(wc -l <<<"$declared") entry points"
plain=$(grep -v '^DeleteNeuron$' <<<"$declared")
while read -r name; do
  grep -qxF "$name" <<<"$exported" || fail "$name is not exported under its plain name"
done <<<"$plain"
decorated='?DeleteNeuron@@YGHPADH@Z'
grep -qxF "$decorated" <<<"$exported" || fail "$decorated is not exported"
if grep -q 'DeleteNeuron' <<<"$(grep -vxF "$decorated" <<<"$exported")"; then
  fail "DeleteNeuron is exported under another name too"
fi
meaning=$("$undname" "$decorated" | sed -n 2p)
[ "$meaning" = "int __stdcall DeleteNeuron(char *, int)" ] ||
  fail "$decorated means '$meaning'"

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table" | sort -uf)
while read -r lib; do
  case "${lib,,}" in
    kernel32.dll | msvcrt.dll) ;;
    *) fail "imports $lib, which is not a Windows system DLL" ;;
  esac
done <<<"$imports"

echo "exports: $(wc -l <<<"$exported") names; imports: $(tr '\n' ' ' <<<"$imports")"
[ "$failures" -eq 0 ]
