#!/usr/bin/env bash
# Fuzzes the public API under the sanitizers for a bounded time (60 seconds,
# or the number of seconds given), starting from the committed corpus.
# New inputs go to build/asan/fuzz/corpus; an input that breaks a check is
# saved in build/asan/fuzz/ and fails the stage. libFuzzer's line for each
# input goes to build/asan/fuzz/fuzz.log; only its final statistics are shown.
# Usage: scripts/test-fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/need-packages.sh cmake make clang libclang-rt-14-dev libgtest-dev \
  googletest
export UBSAN_OPTIONS=print_stacktrace=1
cmake --preset asan
cmake --build --preset asan -j "$(nproc)" --target kova_fuzzer
work=build/asan/fuzz
log=$work/fuzz.log
mkdir -p "$work/corpus"
if ! build/asan/tests/fuzz/kova_fuzzer -max_total_time="$seconds" \
  -print_final_stats=1 -artifact_prefix="$work/" \
  "$work/corpus" tests/fuzz/corpus >"$log" 2>&1; then
  tail -n 60 "$log"
  echo "fuzz: an input broke a check; it is saved in $work/, the log is $log"
  exit 1
fi
grep '^stat::' "$log"
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "fuzz: $runs inputs in $seconds s, every check held ($log)"
