#!/usr/bin/env bash
# Runs ./demo.sh as a new user would and checks its report, its pictures, the
# image it writes and the data set it streams.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make g++ python3 python3-pytest
/usr/bin/python3 -m pytest -q -p no:cacheprovider tests/demo
