#!/usr/bin/env bash
# Times the start of vorlith-cli: the median CPU time of `--version` and of
# `dump FILE --node "Dos Header"` (the smallest page of a small file), which
# is mostly the program starting and parsing its arguments. Given a second
# program (an older build), both run in turns and the difference is printed.
# RUNS sets the runs per command (default 201).
#
# usage: bench/cli-start.sh [BUILD_DIR] [OTHER_VORLITH_CLI]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/cli/vorlith-cli
other=${2:-}
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build.sh)" >&2; exit 2; }
file=tests/fixtures/bin/hello32.exe

# Milliseconds of CPU (user and system) of one run under `perf stat`, or its
# wall time where perf cannot count.
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT
once() {
  if command -v perf >/dev/null && perf stat -x, -e task-clock true >/dev/null 2>&1; then
    perf stat -x, -e task-clock -o "$timing" "$@" >/dev/null 2>&1 || true
    awk -F, '/task-clock/ { printf "%.4f\n", $1 }' "$timing"
  else
    /usr/bin/time -f "%e" -o "$timing" "$@" >/dev/null 2>&1 || true
    awk '{ printf "%.4f\n", $1 * 1000 }' "$timing" | tail -1
  fi
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

runs=${RUNS:-201}
programs=("$cli")
[ -n "$other" ] && programs+=("$other")
printf '%-34s %12s %12s %10s\n' command "this ms" "other ms" "diff ms"
for args in "--version" "dump $file --node Dos_Header"; do
  read -ra words <<<"$args"
  words=("${words[@]/Dos_Header/Dos Header}")
  this=() that=()
  for _ in $(seq "$runs"); do
    this+=("$(once "$cli" "${words[@]}")")
    [ -n "$other" ] && that+=("$(once "$other" "${words[@]}")")
  done
  t=$(printf '%s\n' "${this[@]}" | median)
  o=$([ -n "$other" ] && printf '%s\n' "${that[@]}" | median || echo 0)
  awk -v c="${args/$file/FILE}" -v t="$t" -v o="$o" -v h="$other" 'BEGIN {
    if (h == "") printf "%-34s %12.3f %12s %10s\n", c, t, "-", "-"
    else printf "%-34s %12.3f %12.3f %+10.3f\n", c, t, o, t - o }'
done
