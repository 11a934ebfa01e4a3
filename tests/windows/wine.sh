#!/usr/bin/env bash
# Runs a Windows console program under Wine in a prefix of its own, without a
# display, a terminal or Wine's own messages. WINEARCH is win32 for a 32-bit
# prefix, win64 for a 64-bit one; a prefix keeps the architecture it was
# made with.
# Usage: wine.sh WINEARCH PREFIX-DIR PROGRAM [ARG...]
set -euo pipefail
export WINEARCH=$1 WINEPREFIX=$2
shift 2
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
exec wine "$@" </dev/null
