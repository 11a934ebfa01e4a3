#!/usr/bin/env bash
# Fuzzes under the sanitizers for a bounded time (60 seconds, or the number of
# seconds given), starting from the committed corpora: two thirds of the time
# the public API, one third the snapshots LoadNet reads and the round trip
# through them. New inputs go to build/asan/fuzz/<target>/corpus; an input
# that breaks a check is saved in build/asan/fuzz/<target>/ and fails the
# stage.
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
  mkdir -p "$work/corpus"
  "build/asan/tests/fuzz/$1" -max_total_time="$2" -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/corpus" "$3"
}
api=$((seconds * 2 / 3))
fuzz kova_fuzzer "$api" tests/fuzz/corpus
fuzz kova_snapshot_fuzzer "$((seconds - api))" tests/fuzz/snapshot_corpus
