#!/usr/bin/env bash
# Times `vorlith-cli resources FILE set-version` on a program of 300 MiB whose
# last 250 MiB are an overlay (an installer's archive, say) beside `cp` of the
# same file, and prints the ratios. Goal: set-version within 1.5x of cp. The
# program is tests/fixtures/bin/resedit64-last.exe with a section of about
# 50 MiB added after its resources, then the overlay; a second run adds 1 MiB
# of resource data, so that the directory no longer fits and goes into a new
# section behind the others (the whole image is built anew in memory).
#
# usage: [RUNS=N] bench/resource-edit.sh [BUILD_DIR] [TOTAL_MIB] [OVERLAY_MIB]   (defaults: 7, build, 300, 250)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
total=${2:-300}
overlay=${3:-250}
cli=$build/cli/vorlith-cli
runs=${RUNS:-7}
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
program=$work/program.exe
base=tests/fixtures/bin/resedit64-last.exe
# The section takes what the fixture and the overlay leave of TOTAL_MIB.
section=$(( (total - overlay) * 1048576 - $(stat -c %s "$base") ))
"$cli" section "$base" add "$(printf '%x' "$section")" -o "$work/sections.exe" >/dev/null
head -c "$((overlay * 1048576))" /dev/urandom >"$work/overlay.bin"
cat "$work/sections.exe" "$work/overlay.bin" >"$program"
rm -f "$work/overlay.bin" "$work/sections.exe"
# The same without a checksum: a checksum that is set is computed anew over
# the whole file, the one part of the edit that reads every byte.
"$cli" set "$program" --node "Optional Header" CheckSum=0 -o "$work/nochecksum.exe" >/dev/null
head -c 1048576 /dev/urandom >"$work/bulk.bin"

# The best wall time and the best processor time (user + system) of RUNS
# runs of a command, as "WALL CPU": on a busy machine the processor time says
# more about the work done.
best() {
    local wall="" cpu="" r u s c
    local TIMEFORMAT='%R %U %S'
    for _ in $(seq "$runs"); do
        rm -f "$work/out.exe"
        read -r r u s < <({ time "$@" >/dev/null 2>&1; } 2>&1)
        c=$(awk -v u="$u" -v s="$s" 'BEGIN { printf "%.3f", u + s }')
        if [ -z "$wall" ] || awk -v a="$r" -v b="$wall" 'BEGIN { exit !(a < b) }'; then wall=$r; fi
        if [ -z "$cpu" ] || awk -v a="$c" -v b="$cpu" 'BEGIN { exit !(a < b) }'; then cpu=$c; fi
    done
    echo "$wall $cpu"
}

cat "$program" >/dev/null # page cache warm
read -r cp_t cp_c < <(best cp "$program" "$work/out.exe")
read -r version_t version_c < <(best "$cli" resources "$program" set-version ProductName=Benchmark --file-version 9.9.9.9 -o "$work/out.exe")
cmp <(tail -c "$((overlay * 1048576))" "$program") <(tail -c "$((overlay * 1048576))" "$work/out.exe") ||
    { echo "the overlay changed" >&2; exit 1; }
read -r bare_t bare_c < <(best "$cli" resources "$work/nochecksum.exe" set-version ProductName=Benchmark --file-version 9.9.9.9 -o "$work/out.exe")
read -r grow_t grow_c < <(best "$cli" resources "$program" add RCDATA BULK "$work/bulk.bin" -o "$work/out.exe")
cmp <(tail -c "$((overlay * 1048576))" "$program") <(tail -c "$((overlay * 1048576))" "$work/out.exe") ||
    { echo "the overlay changed" >&2; exit 1; }
printf 'file: a %d MiB PE32+ program, the last %d MiB an overlay; best of %d runs, page cache warm\n' \
    "$total" "$overlay" "$runs"
printf '%-58s %8s %8s\n' "" "wall s" "cpu s"
printf '%-58s %8s %8s\n' "cp FILE OUT" "$cp_t" "$cp_c"
printf '%-58s %8s %8s\n' "resources FILE set-version KEY=VALUE -o OUT (in place)" "$version_t" "$version_c"
printf '%-58s %8s %8s\n' "  the same with CheckSum 0 (nothing to compute anew)" "$bare_t" "$bare_c"
printf '%-58s %8s %8s\n' "resources FILE add RCDATA BULK 1MiB -o OUT (new section)" "$grow_t" "$grow_c"
awk -v c="$cp_t" -v v="$version_t" -v g="$grow_t" -v cc="$cp_c" -v vc="$version_c" -v gc="$grow_c" \
    -v b="$bare_t" -v bc="$bare_c" 'BEGIN {
    printf "ratio set-version/cp: wall %.2f, cpu %.2f (goal <= 1.50)\n", (c > 0 ? v / c : 0), (cc > 0 ? vc / cc : 0)
    printf "  with CheckSum 0:    wall %.2f, cpu %.2f\n", (c > 0 ? b / c : 0), (cc > 0 ? bc / cc : 0)
    printf "ratio add/cp:         wall %.2f, cpu %.2f\n", (c > 0 ? g / c : 0), (cc > 0 ? gc / cc : 0) }'
