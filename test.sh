#!/usr/bin/env bash
# Installs whatever is missing, builds the library and runs every test.
# Each stage installs what it needs, builds and tests one configuration.
set -euo pipefail
cd "$(dirname "$0")"

scripts/test-release.sh
scripts/test-bench.sh
scripts/test-python.sh
scripts/test-install.sh
scripts/test-demo.sh
scripts/test-windows.sh i686
scripts/test-windows.sh x86_64
scripts/test-asan.sh
scripts/test-fuzz.sh
scripts/test-limits.sh
