#!/usr/bin/env bash
# Installs the release build and builds a C consumer against the installed
# tree, through find_package(kova) and through pkg-config.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make gcc g++ pkgconf
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kova
tests/install/run.sh build/release build/install-test
