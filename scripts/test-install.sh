#!/usr/bin/env bash
# Installs the release build and builds a C consumer against the installed
# tree, through find_package(kova) and through pkg-config; installs the Python
# package with cmake --install, with pip from a folder and from the wheel, and
# runs the READMEs' install commands as written.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make gcc g++ pkgconf python3 python3-venv \
  python3-pip
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)" --target kova kova_python kova_wheel
tests/install/run.sh build/release build/install-test
tests/install/readme.sh build/readme-test
