#!/usr/bin/env bash
# Runs the README's Python commands and python/README.md's install commands
# exactly as written, from the repository's root, once with the python3 on
# PATH and once with Debian's /usr/bin/python3 as python3, each with a HOME of
# its own (the commands make ~/kova-env), and checks that they print what the
# text says they print.
# Usage: tests/install/readme.sh WORK_DIR
set -euo pipefail
repo=$(cd "$(dirname "$0")/../.." && pwd)
work=$1
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)
fail() { echo "readme: $*" >&2; exit 1; }

blocks=$repo/tests/readme/blocks.py
install=$(/usr/bin/python3 "$blocks" "$repo/python/README.md" sh "$work/install" "## Installing")
quick=$(/usr/bin/python3 "$blocks" "$repo/README.md" sh "$work/quick" "## Python")
[ "$(echo "$install" | wc -l)" = 1 ] && [ "$(echo "$quick" | wc -l)" = 1 ] ||
  fail "expected one sh block in each section"
# What the text after each block says it prints: "prints `...`".
claim() { # FILE HEADING
  /usr/bin/python3 - "$1" "$2" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8").read()
section = text.split(sys.argv[2] + "\n", 1)[1]
print(re.search(r"prints `([^`]*)`", section).group(1))
PY
}
install_claim=$(claim "$repo/python/README.md" "## Installing")
quick_claim=$(claim "$repo/README.md" "## Python")

n=0
for python in "$(command -v python3)" /usr/bin/python3; do
  n=$((n + 1))
  bin=$work/bin-$n home=$work/home-$n
  mkdir -p "$bin" "$home"
  ln -sf "$python" "$bin/python3"
  run() { (cd "$repo" && env -u KOVA_LIBRARY -u PYTHONPATH HOME="$home" PATH="$bin:$PATH" \
    bash -e "$1" 2>&1) | tail -1; }
  got=$(run "$install")
  [ "$got" = "$install_claim" ] || fail "install with $python printed '$got', not '$install_claim'"
  got=$(run "$quick")
  [ "$got" = "$quick_claim" ] || fail "README's Python lines with $python printed '$got', not '$quick_claim'"
  echo "readme: install and README lines print what they say with $python"
done
