#!/usr/bin/env bash
# Installs a configured build tree into a scratch prefix, moves the installed
# tree elsewhere (it must not depend on where it was put), checks its files
# and builds and runs the consumer against it through find_package(kova) and
# through pkg-config.
# Usage: tests/install/run.sh BUILD_DIR WORK_DIR
set -euo pipefail
build=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)
rm -rf "$work"
mkdir -p "$work"
work=$(cd "$work" && pwd)

cmake --install "$build" --prefix "$work/staged" >/dev/null
mv "$work/staged" "$work/prefix"
prefix=$work/prefix

fail() { echo "install: $*" >&2; exit 1; }
[ -f "$prefix/include/kova.h" ] || fail "no include/kova.h"
pc=$(find "$prefix" -name kova.pc)
[ -n "$pc" ] || fail "no kova.pc"
libdir=$(dirname "$(dirname "$pc")")
[ "$(readlink "$libdir/libkova.so")" = libkova.so.1 ] || fail "libkova.so is not a link to libkova.so.1"
[ -f "$libdir/$(readlink "$libdir/libkova.so.1")" ] || fail "libkova.so.1 is not a link to the library"
[ -f "$libdir/cmake/kova/kovaConfig.cmake" ] || fail "no CMake package"

cmake -S "$here" -B "$work/with-cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/with-cmake" >/dev/null
echo -n "find_package(kova): "
"$work/with-cmake/kova_consumer"

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -Wall -Wextra -Wpedantic -Werror -o "$work/with-pkg-config" \
  "$here/consumer.c" $(pkg-config --cflags --libs kova)
echo -n "pkg-config kova: "
LD_LIBRARY_PATH=$libdir "$work/with-pkg-config"
echo "install: header, library links, CMake package and kova.pc work from $prefix"
