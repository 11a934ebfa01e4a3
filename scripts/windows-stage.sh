#!/usr/bin/env bash
# The Windows stages: cross-builds KOVA.dll for 32-bit (i686) or 64-bit
# (x86_64) Windows, runs its tests under Wine and compares its results with
# those of the Linux build and, for the 64-bit DLL, with those of the 32-bit
# DLL.
# Usage: scripts/windows-stage.sh i686|x86_64
set -euo pipefail
cd "$(dirname "$0")/.."
arch=${1:-}
# Both need the 32-bit toolchain and Wine: the 64-bit stage runs the 32-bit
# DLL's trace too, in its 64-bit prefix, as 64-bit Windows runs 32-bit hosts.
packages=(cmake make g++ binutils libgtest-dev googletest python3 llvm clang lld
  g++-mingw-w64-i686 wine wine32:i386)
case $arch in
  i686) ;;
  x86_64) packages+=(g++-mingw-w64-x86-64 wine64) ;;
  *)
    echo "usage: scripts/windows-stage.sh i686|x86_64" >&2
    exit 2
    ;;
esac
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  sudo=()
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" dpkg --add-architecture i386
fi
scripts/need-packages.sh "${packages[@]}"
cmake --preset release
cmake --build --preset release -j "$(nproc)" --target kova_trace
if [ "$arch" = x86_64 ]; then
  cmake --preset windows-i686
  cmake --build --preset windows-i686 -j "$(nproc)" --target kova_trace
fi
cmake --preset "windows-$arch"
cmake --build --preset "windows-$arch" -j "$(nproc)"
scripts/run-ctest.sh "windows-$arch"
