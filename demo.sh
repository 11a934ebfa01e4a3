#!/usr/bin/env bash
# Builds the library and the demo host, then runs the host: it loads the
# library by name, streams the bundled drifting data set through a network and
# shows what the network learned. The picture is also written to
# build/demo-output.png, and the network's snapshot to build/demo-network.kova.
set -euo pipefail
cd "$(dirname "$0")"
scripts/need-packages.sh cmake make g++
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kova kova_demo >/dev/null
LD_LIBRARY_PATH=build/release${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH} \
  build/release/examples/kova_demo examples/data/drift.csv build/demo-output.png \
  build/demo-network.kova
