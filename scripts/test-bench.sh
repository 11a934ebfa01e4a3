#!/usr/bin/env bash
# Builds the benchmark against the reference and runs it briefly on networks
# of 100 neurons, and the batch benchmark on a short stream, so that they keep
# building and both sides keep agreeing.
# The full run, which rewrites docs/performance.md, is bench/run.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make g++ libbenchmark-dev python3 python3-numpy
cmake --preset bench
cmake --build --preset bench -j "$(nproc)"
out=$(build/bench/bench/kova_bench --benchmark_filter='/100/' \
  --benchmark_min_time=0.01)
echo "$out"
# The registry after a peak of 10^5 networks; 10^6 is left to bench/run.sh.
registry=$(build/bench/bench/kova_bench \
  --benchmark_filter='registry/.*/(0|100000)$' --benchmark_min_time=0.01)
echo "$registry"
if grep -q 'ERROR OCCURRED' <<<"$out$registry"; then
  echo "bench: a network was not grown, the registry not filled, or the results differ" >&2
  exit 1
fi
/usr/bin/python3 bench/batches.py build/bench build/bench/batches-check.json \
  --rows 20000 --repetitions 1
echo "bench: $(grep -cE '^[a-z_]+/[a-z]+/' <<<"$out") benchmarks ran, the library and the reference agree"
