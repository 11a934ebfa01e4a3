#!/usr/bin/env bash
# Installs whatever is missing, builds the library and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
jobs=$(nproc)

scripts/need-packages.sh cmake make g++ binutils libgtest-dev googletest

cmake --preset release
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"
