#!/usr/bin/env bash
# Installs whatever is missing, builds the library and runs the tests, stage
# by stage. Stage NAME is scripts/test-NAME.sh, which also runs alone; each
# installs what it needs, builds and tests one configuration, and ends with a
# summary line. A run goes on past a failed stage and ends with a table of
# every stage it ran, passed or failed, and its time.
#
# Usage: ./test.sh             every stage, in the order below
#        ./test.sh STAGE...    the named stages, in the order given
#        ./test.sh --list      the stages and what each runs
set -uo pipefail
cd "$(dirname "$0")"

# One stage a line.
stages=(
  release
  bench
  python
  install
  demo
  windows
  windows64
  asan
  tsan
  fuzz
  limits
)

# The first sentence of the comment at the top of a stage's script.
describe() {
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); text = text (text ? " " : "") $0; next }
       NR > 1 { exit } END { print text }' "scripts/test-$1.sh" | sed 's/\. .*/./'
}

if [ "${1:-}" = "--list" ]; then
  for stage in "${stages[@]}"; do printf '%-10s %s\n' "$stage" "$(describe "$stage")"; done
  exit 0
fi

chosen=("$@")
[ $# -gt 0 ] || chosen=("${stages[@]}")
for stage in "${chosen[@]}"; do
  if [ ! -x "scripts/test-$stage.sh" ] || [[ ! " ${stages[*]} " == *" $stage "* ]]; then
    echo "unknown stage '$stage'; ./test.sh --list names them" >&2
    exit 2
  fi
done

results=()
failed=0
for stage in "${chosen[@]}"; do
  echo "=== $stage: $(describe "$stage")"
  start=$SECONDS
  if "scripts/test-$stage.sh"; then
    result=pass
  else
    result=FAIL
    failed=$((failed + 1))
  fi
  results+=("$(printf '%-10s %-6s %5d s' "$stage" "$result" $((SECONDS - start)))")
done

echo
printf '%-10s %-6s %7s\n' stage result time
printf '%s\n' "${results[@]}"
[ "$failed" -eq 0 ]
