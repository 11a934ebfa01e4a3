#!/usr/bin/env bash
# Builds the benchmark, runs it and writes docs/performance.md with its plot.
# Extra arguments go to the benchmark program (e.g. --benchmark_filter=...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make g++ libbenchmark-dev python3 python3-numpy
cmake --preset bench
cmake --build --preset bench -j "$(nproc)"
results=build/bench/results.json
build/bench/bench/kova_bench --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$results" --benchmark_out_format=json "$@"
batches=build/bench/batches.json
/usr/bin/python3 bench/batches.py build/bench "$batches"
mkdir -p docs
python3 bench/report.py "$results" docs/performance.md docs/performance.svg \
  "$batches"
echo "wrote docs/performance.md and docs/performance.svg"
