#!/usr/bin/env bash
# Cross build of KOVA.dll for 64-bit Windows; runs its tests under 64-bit Wine
# and compares its results with those of the Linux build and the 32-bit DLL.
exec "$(dirname "$0")/windows-stage.sh" x86_64
