#!/usr/bin/env bash
# Fuzzes under the sanitizers for a bounded time (60 seconds, or the number of
# seconds given), starting from the committed corpora: two thirds of the time
# the public API, one third the snapshots LoadNet reads and the round trip
# through them. New inputs go to build/asan/fuzz/TARGET/corpus; an input that
# breaks a check is saved in build/asan/fuzz/TARGET/ and fails the stage.
# libFuzzer's line for each input goes to build/asan/fuzz/TARGET/fuzz.log;
# only its final statistics are shown.
# Usage: scripts/test-fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
scripts/need-packages.sh cmake make clang libclang-rt-14-dev libgtest-dev \
  googletest
export UBSAN_OPTIONS=print_stacktrace=1
cmake --preset asan
cmake --build --preset asan -j "$(nproc)" --target kova_fuzzer \
  kova_snapshot_fuzzer
fuzz() {  # TARGET SECONDS CORPUS
  local work=build/asan/fuzz/$1
  local log=$work/fuzz.log
  mkdir -p "$work/corpus"
  if ! "build/asan/tests/fuzz/$1" -max_total_time="$2" -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$3" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: an input broke a check of $1; it is saved in $work/, the log is $log"
    exit 1
  fi
  grep '^stat::' "$log"
  local runs
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $1 ran $runs inputs in $2 s, every check held ($log)"
}
api=$((seconds * 2 / 3))
fuzz kova_fuzzer "$api" tests/fuzz/corpus
fuzz kova_snapshot_fuzzer "$((seconds - api))" tests/fuzz/snapshot_corpus
