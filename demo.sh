#!/usr/bin/env bash
# Builds the library and the demo host, then runs the host: it loads the
# library by name, streams the bundled drifting data set through a network and
# shows what the network learned. The picture is also written to
# build/demo-output.png, and the network's snapshot to build/demo-network.kova.
# With --large [POINTS], it streams the data set tiled over a 32 x 32 grid
# instead (200,000 points unless told), and reports the time per point with
# the spatial index off and as the library chooses.
set -euo pipefail
cd "$(dirname "$0")"
scripts/need-packages.sh cmake make g++
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kova kova_demo \
  kova_large_stream >/dev/null
export LD_LIBRARY_PATH=build/release${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}
if [ "${1:-}" = "--large" ]; then
  points=${2:-200000}
  KOVA_INDEX=off build/release/examples/kova_large_stream \
    examples/data/drift.csv "$points"
  env -u KOVA_INDEX build/release/examples/kova_large_stream \
    examples/data/drift.csv "$points"
  exit 0
fi
build/release/examples/kova_demo examples/data/drift.csv build/demo-output.png \
  build/demo-network.kova
