#!/usr/bin/env bash
# Times a full `vorlith-cli dump --json` beside `objdump -p` (headers, imports
# and exports) on big DLLs, page cache warm, and prints the ratio of their
# median CPU times. Goal: no more than objdump -p. RUNS sets the runs per
# command (default 21).
#
# usage: bench/objdump-ratio.sh [BUILD_DIR] [FILE...]
# Without files it takes the mingw-w64 runtime DLLs Debian installs (the
# biggest PE files at hand). Needs GNU time and an objdump that reads PE
# (x86_64-w64-mingw32-objdump from binutils-mingw-w64, or the host's).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
cli=$build/cli/vorlith-cli
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build.sh)" >&2; exit 2; }
objdump=$(command -v x86_64-w64-mingw32-objdump || command -v objdump)
files=("$@")
if [ ${#files[@]} -eq 0 ]; then
  mapfile -t files < <(ls -S /usr/lib/gcc/x86_64-w64-mingw32/*/*.dll /usr/lib/gcc/x86_64-w64-mingw32/*/adalib/*.dll \
                         /usr/lib/gcc/i686-w64-mingw32/*/*.dll 2>/dev/null | head -6)
fi
[ ${#files[@]} -gt 0 ] || { echo "no files: name some, or install gcc-mingw-w64" >&2; exit 2; }

# Seconds of CPU (user and system) of one run of a command under `perf
# stat`, or its wall time where perf cannot count.
timing=$(mktemp)
trap 'rm -f "$timing"' EXIT
once() {
  if command -v perf >/dev/null && perf stat -x, -e task-clock true >/dev/null 2>&1; then
    perf stat -x, -e task-clock -o "$timing" "$@" >/dev/null 2>&1 || true
    awk -F, '/task-clock/ { printf "%.4f\n", $1 / 1000 }' "$timing"
  else
    /usr/bin/time -f "%e" -o "$timing" "$@" >/dev/null 2>&1 || true
    tail -1 "$timing"
  fi
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The two commands run in turns, 21 times each, and each gives its median:
# a machine whose speed drifts slows both alike.
runs=${RUNS:-21}
printf '%-44s %8s %10s %10s %7s\n' file MiB "objdump s" "dump s" ratio
for f in "${files[@]}"; do
  cat "$f" >/dev/null
  os=() ds=()
  for _ in $(seq "$runs"); do
    os+=("$(once "$objdump" -p "$f")")
    ds+=("$(once "$cli" dump --json "$f")")
  done
  o=$(printf '%s\n' "${os[@]}" | median)
  d=$(printf '%s\n' "${ds[@]}" | median)
  awk -v f="$(basename "$f")" -v s="$(stat -c %s "$f")" -v o="$o" -v d="$d" 'BEGIN {
    printf "%-44s %8.1f %10.3f %10.3f %7.2f\n", f, s / 1048576, o, d, (o > 0 ? d / o : 0) }'
done
echo "goal: ratio <= 1.00"
