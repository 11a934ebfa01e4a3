#!/usr/bin/env bash
# Release build of the library; runs the unit, export and host tests.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make g++ binutils libgtest-dev googletest \
  libmpfr-dev python3
cmake --preset release
cmake --build --preset release -j "$(nproc)"
scripts/run-ctest.sh release
