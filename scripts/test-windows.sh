#!/usr/bin/env bash
# Cross build of KOVA.dll for 32-bit Windows; runs its tests under Wine and
# compares its results with those of the Linux build.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" dpkg --add-architecture i386
fi
scripts/need-packages.sh cmake make g++ binutils libgtest-dev googletest \
  g++-mingw-w64-i686 wine wine32:i386 llvm clang lld
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target kova_trace
cmake --preset windows-i686
cmake --build --preset windows-i686 -j "$(nproc)"
scripts/run-ctest.sh windows-i686
