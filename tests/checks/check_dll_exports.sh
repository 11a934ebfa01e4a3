#!/usr/bin/env bash
# KOVA.dll as the Windows loader sees it: a PE file of its architecture that
# exports exactly the names of its export list, in the sorted order the
# loader's binary search needs: every entry point the header declares under
# its plain name, except DeleteNeuron, exported only under its decorated names
# (on x86_64 two, at one address), each with the meaning that name encodes;
# and imports from Windows' own DLLs only.
# Usage: check_dll_exports.sh i686|x86_64 OBJDUMP UNDNAME KOVA.dll KOVA.def kova.h
set -euo pipefail
arch=$1 objdump=$2 undname=$3 dll=$4 def=$5 header=$6
export LC_ALL=C
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The object format, the optional header's magic (PE32 or PE32+), and each
# decorated name with what MSVC means by it.
case $arch in
  i686)
    format=pei-i386 magic=010b
    decorated=('?DeleteNeuron@@YGHPADH@Z')
    meanings=('int __stdcall DeleteNeuron(char *, int)')
    ;;
  x86_64)
    format=pei-x86-64 magic=020b
    decorated=('?DeleteNeuron@@YGHPADH@Z' '?DeleteNeuron@@YAHPEADH@Z')
    meanings=('int __stdcall DeleteNeuron(char *, int)'
      'int __cdecl DeleteNeuron(char *, int)')
    ;;
  *)
    echo "unknown architecture $arch"
    exit 2
    ;;
esac

grep -q "file format $format\$" <<<"$("$objdump" -f "$dll")" || fail "$dll is not $format"
table=$("$objdump" -p "$dll")
grep -qE "^Magic[[:space:]]+${magic}[[:space:]]" <<<"$table" ||
  fail "$dll does not have the optional header magic $magic"

# "[ordinal] name" in name order, and "[ordinal] +base[n] rva Export RVA".
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$table" |
  sed -n 's/^[[:space:]]*\[ *\([0-9]*\)\] /\1 /p')
exported=$(cut -d ' ' -f 2- <<<"$names")
address_of() {
  local ordinal
  ordinal=$(awk -v name="$1" '$2 == name { print $1 }' <<<"$names")
  sed -n "s/^[[:space:]]*\[ *$ordinal\] +base\[ *[0-9]*\] *\([0-9a-f]*\) Export RVA/\1/p" <<<"$table"
}

# The export name of each entry of the list: "symbol == name" and
# "name = symbol" both export name; name@bytes is exported as name.
listed=$(sed -n '/^EXPORTS/,$p' "$def" | sed -n 's/^[[:space:]]\{1,\}//p' |
  sed -E 's/^.* == //; s/ = .*$//; s/@[0-9]+$//')
declared=$(grep -oE 'KOVA_CALL +[A-Za-z0-9_]+\(' "$header" |
  sed -E 's/KOVA_CALL +//; s/\($//')
expected=$(grep -vx DeleteNeuron <<<"$declared"; printf '%s\n' "${decorated[@]}")

differ() { diff <(sort <<<"$1") <(sort <<<"$2") | grep '^[<>]' | tr '\n' ' ' || true; }
[ -z "$(differ "$listed" "$exported")" ] ||
  fail "exports differ from $def: $(differ "$listed" "$exported")"
[ -z "$(differ "$expected" "$exported")" ] ||
  fail "exports differ from the header's entry points: $(differ "$expected" "$exported")"
[ "$(sort <<<"$exported")" = "$exported" ] || fail "export names are not in sorted order"

for i in "${!decorated[@]}"; do
  meaning=$("$undname" "${decorated[$i]}" | sed -n 2p)
  [ "$meaning" = "${meanings[$i]}" ] || fail "${decorated[$i]} means '$meaning'"
  [ "$(address_of "${decorated[$i]}")" = "$(address_of "${decorated[0]}")" ] ||
    fail "${decorated[$i]} and ${decorated[0]} are exported at different addresses"
done

imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$table" | sort -uf)
while read -r lib; do
  case "${lib,,}" in
    kernel32.dll | msvcrt.dll) ;;
    *) fail "imports $lib, which is not a Windows system DLL" ;;
  esac
done <<<"$imports"

echo "$format: $(wc -l <<<"$exported") exports; imports: $(tr '\n' ' ' <<<"$imports")"
[ "$failures" -eq 0 ]
