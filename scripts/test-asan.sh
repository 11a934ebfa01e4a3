#!/usr/bin/env bash
# The whole test suite, built with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer; the first report fails the stage.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/need-packages.sh cmake make clang libclang-rt-14-dev binutils \
  libgtest-dev googletest python3
export UBSAN_OPTIONS=print_stacktrace=1
cmake --preset asan
cmake --build --preset asan -j "$(nproc)"
scripts/run-ctest.sh asan
