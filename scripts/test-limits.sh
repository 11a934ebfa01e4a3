#!/usr/bin/env bash
# Tests at the limits that take seconds (100,000 neurons in one network, 10^8
# random arguments of exp and log), in the Release build only: under the
# sanitizers they would take minutes. With
# --long also the tests that take minutes (a hit count driven to 2^31 - 1
# through the entry points), which ./test.sh leaves out.
# Usage: scripts/test-limits.sh [--long]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make g++ libgtest-dev googletest \
  libmpfr-dev
cmake --preset release
cmake --build --preset release -j "$(nproc)"
scripts/run-ctest.sh limits
if [ "${1:-}" = "--long" ]; then
  scripts/run-ctest.sh long
fi
