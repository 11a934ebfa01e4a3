#!/usr/bin/env bash
# Builds the benchmark and times the library against the reference on every
# network size, three repetitions each: about 10 minutes on one core; then
# the Python batches against C loops of one-row calls (bench/batches.py).
# The results go to build/bench/: results.json, and a copy of
# docs/performance.md with its tables filled from them, with its plot
# performance.svg. With --update-docs they also replace the tracked
# docs/performance.md and docs/performance.svg. Other arguments go to the
# benchmark program (e.g. --benchmark_filter=...).
# Usage: bench/run.sh [--update-docs] [BENCHMARK ARGUMENTS...]
set -euo pipefail
cd "$(dirname "$0")/.."
update_docs=false
if [ "${1:-}" = "--update-docs" ]; then
  update_docs=true
  shift
fi
scripts/need-packages.sh cmake make g++ libbenchmark-dev python3 python3-numpy
cmake --preset bench
cmake --build --preset bench -j "$(nproc)"
out=build/bench
echo "bench: timing every network size; this takes about 10 minutes"
build/bench/bench/kova_bench --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/results.json" --benchmark_out_format=json "$@"
/usr/bin/python3 bench/batches.py "$out" "$out/batches.json"
cp docs/performance.md "$out/performance.md"
python3 bench/report.py "$out/results.json" "$out/performance.md" \
  "$out/performance.svg" "$out/batches.json"
if $update_docs; then
  cp "$out/performance.md" "$out/performance.svg" docs/
  echo "bench: wrote docs/performance.md and docs/performance.svg"
else
  echo "bench: wrote $out/performance.md and $out/performance.svg" \
    "(bench/run.sh --update-docs replaces the copies in docs/)"
fi
