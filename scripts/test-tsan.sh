#!/usr/bin/env bash
# The library and the many-threads tests, built with clang under
# ThreadSanitizer; the first report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make clang libclang-rt-14-dev binutils \
  libgtest-dev googletest
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
cmake --preset tsan
cmake --build --preset tsan -j "$(nproc)"
scripts/run-ctest.sh tsan
