#!/usr/bin/env bash
# Runs the tests of a ctest preset and ends with one summary line. The full
# output is kept in build/logs/ctest-PRESET.log as well.
# Usage: scripts/run-ctest.sh PRESET
set -euo pipefail
cd "$(dirname "$0")/.."
preset=$1
log=build/logs/ctest-$preset.log
mkdir -p build/logs
ctest --preset "$preset" -j "$(nproc)" >"$log" 2>&1 || {
  grep -vE '^ +Start +[0-9]+: |Test +#[0-9]+: .* Passed ' "$log"
  echo "$preset: tests failed; the full output is in $log"
  exit 1
}
# The suites run once per instruction set: name each set and how it ended,
# so that a log shows which sets this machine ran and which it lacks.
grep -E 'Test +#[0-9]+: isa_[a-z0-9]+_differential ' "$log" |
  sed -E 's/^.*: isa_([a-z0-9]+)_differential[ .]*\**([A-Za-z ]+[a-z]).*$/  instruction set \1: \2/' || true
echo "$preset: $(grep -E '^[0-9]+% tests passed' "$log") ($log)"
