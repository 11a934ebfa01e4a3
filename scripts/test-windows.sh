#!/usr/bin/env bash
# Cross build of KOVA.dll for 32-bit Windows; runs its tests under Wine and
# compares its results with those of the Linux build.
exec "$(dirname "$0")/windows-stage.sh" i686
