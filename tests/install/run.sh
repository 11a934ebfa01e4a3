#!/usr/bin/env bash
# Installs a configured build tree into a scratch prefix, moves the installed
# tree elsewhere (it must not depend on where it was put), checks its files
# and builds and runs the consumer against it through find_package(kova) and
# through pkg-config. Then the Python package: the installed one must load the
# installed library, and pip must install it, offline, from the build tree
# (with the library) and from the source folder (finding the library on the
# loader's path).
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

python=/usr/bin/python3
# Prints the version and the library files mapped, after a batch.
show='import kova
with kova.Network(2, 0.5, 0.9, 0.0, 10) as net:
    assert list(net.train_many([(0, 0), (0, 0.1)])) == [50.0, 0.0]
mapped = {line.split()[-1] for line in open("/proc/self/maps") if "libkova" in line}
print(kova.__version__, *sorted(mapped))'
version=$(sed -n 's/^#define KOVA_VERSION_[A-Z]* \([0-9]*\)$/\1/p' "$prefix/include/kova.h" | paste -sd.)
expect() { # WHAT EXPECTED_LIBRARY OUTPUT
  [ "$3" = "$version $(realpath "$2")" ] || fail "$1: got '$3', expected '$version $2'"
}
package=$(dirname "$(dirname "$(find "$prefix" -name _version.py)")")
expect "installed package" "$libdir/libkova.so.1" \
  "$(cd / && env -u KOVA_LIBRARY PYTHONPATH="$package" "$python" -c "$show")"

"$python" -m venv --system-site-packages "$work/venv"
pip=("$work/venv/bin/pip" install --quiet --no-index --no-build-isolation)
"${pip[@]}" "$build/python"
site=$("$work/venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')
expect "pip install $build/python" "$site/kova/libkova.so.1" \
  "$(cd / && env -u KOVA_LIBRARY "$work/venv/bin/python" -c "$show")"

cp -r "$here/../../python" "$work/source"
"$python" -m venv --system-site-packages "$work/venv-source"
"$work/venv-source/bin/pip" install --quiet --no-index --no-build-isolation "$work/source"
expect "pip install python/" "$libdir/libkova.so.1" \
  "$(cd / && env -u KOVA_LIBRARY LD_LIBRARY_PATH="$libdir" "$work/venv-source/bin/python" -c "$show")"
# The wheel the build wrote: tagged for this platform, it installs offline
# into a fresh venv (no system packages, no setuptools, no wheel) made by
# every Python 3.9 or later on the machine.
wheels=("$build"/python/dist/kova-*.whl)
[ ${#wheels[@]} -eq 1 ] || fail "expected one wheel in $build/python/dist"
wheel=${wheels[0]}
tag=$(cat "$build/python/wheel-tag")
[ "$tag" != any ] && [[ $wheel == *-py3-none-$tag.whl ]] || fail "$wheel is not tagged $tag"
pythons=(python3 /usr/bin/python3)
if command -v pyenv >/dev/null; then
  pythons+=("$(pyenv root)"/versions/*/bin/python3)
fi
declare -A tried=()
for candidate in "${pythons[@]}"; do
  real=$(realpath "$(command -v "$candidate")") || continue
  [ -z "${tried[$real]:-}" ] || continue
  tried[$real]=1
  "$real" -c 'import sys; sys.exit(sys.version_info < (3, 9))' || continue
  venv=$work/venv-wheel
  rm -rf "$venv"
  "$real" -m venv "$venv"
  "$venv/bin/pip" install --quiet --no-index "$wheel"
  site=$("$venv/bin/python" -c 'import sysconfig; print(sysconfig.get_path("platlib"))')
  expect "wheel with $real" "$site/kova/libkova.so.1" \
    "$(cd / && env -u KOVA_LIBRARY "$venv/bin/python" -c "$show")"
done
echo "install: $(basename "$wheel") installs with ${#tried[@]} Pythons"
echo "install: header, library links, CMake package, kova.pc and the Python package work from $prefix"
