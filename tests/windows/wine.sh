#!/usr/bin/env bash
# Runs a Windows console program under Wine in a prefix of its own, without a
# display, a terminal or Wine's own messages.
# Usage: wine.sh PREFIX-DIR PROGRAM [ARG...]
set -euo pipefail
export WINEPREFIX=$1
shift
export WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@" </dev/null
