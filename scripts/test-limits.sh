#!/usr/bin/env bash
# Long-run tests at the limits (a hit count driven to 2^31 - 1, 100,000
# neurons in one network), in the Release build only: under the sanitizers
# they would take about ten minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make g++ libgtest-dev googletest \
  libmpfr-dev
cmake --preset release
cmake --build --preset release -j "$(nproc)"
ctest --preset limits -j "$(nproc)"
