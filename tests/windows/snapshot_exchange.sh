#!/usr/bin/env bash
# Snapshots across platforms. The Linux trace and the Windows trace each save
# their networks halfway through (see tests/trace/trace.cpp): the two sets of
# files must be the same bytes. Each platform then continues from the other's
# snapshots, and its trace must match the writer's own continued trace, as
# compare_traces.sh compares traces.
# Usage: snapshot_exchange.sh MAX-ULP LINUX-TRACE WINDOWS-COMMAND...
set -euo pipefail
max_ulp=$1 linux=$2
shift 2
here=$(dirname "$0")
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/linux" "$dir/windows" "$dir/again"
KOVA_TRACE_SAVE=$dir/linux "$linux" >/dev/null
KOVA_TRACE_SAVE=$dir/windows "$@" >/dev/null
diff -r "$dir/linux" "$dir/windows" >/dev/null ||
  { echo "FAIL: the same networks saved on Linux and on Windows differ"; exit 1; }
echo "snapshots: $(ls "$dir/linux" | wc -l) networks, the same bytes on both"
echo "Linux snapshots continued on Windows:"
KOVA_TRACE_SAVE=$dir/again "$here/../trace/compare_traces.sh" "$max_ulp" "$linux" -- \
  env -u KOVA_TRACE_SAVE KOVA_TRACE_LOAD="$dir/linux" "$@"
echo "Windows snapshots continued on Linux:"
KOVA_TRACE_LOAD=$dir/windows "$here/../trace/compare_traces.sh" "$max_ulp" "$linux" -- \
  env -u KOVA_TRACE_LOAD KOVA_TRACE_SAVE="$dir/again" "$@"
