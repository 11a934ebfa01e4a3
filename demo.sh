#!/usr/bin/env bash
# Builds the library and the demo host, then runs the host.
set -euo pipefail
cd "$(dirname "$0")"
scripts/need-packages.sh cmake make g++
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kova kova_demo >/dev/null
build/release/examples/kova_demo build/release/libkova.so.1
