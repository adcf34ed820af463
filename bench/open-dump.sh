#!/usr/bin/env bash
# Times opening a 1 GiB PE and dumping its header pages with vorlith-cli,
# beside reading the same file with cat, and prints wall time and peak RSS.
# Goal: open + dump within 1.2x of cat's time; peak memory within the file
# size + 64 MiB.
#
# usage: bench/open-dump.sh [BUILD_DIR] [SIZE_MIB]   (defaults: build, 1024)
# Needs python3 and GNU time (/usr/bin/time).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mib=${2:-1024}
cli=$build/cli/vorlith-cli
runs=5
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file=$work/big.exe
python3 bench/make-big-pe.py "$file" "$mib"
size=$(stat -c %s "$file")

# Best of $runs, page cache warm for both: seconds and peak RSS in KiB.
measure() {
    local best_t="" best_m=""
    for _ in $(seq "$runs"); do
        /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null
        read -r t m <"$work/time"
        if [ -z "$best_t" ] || awk -v a="$t" -v b="$best_t" 'BEGIN { exit !(a < b) }'; then best_t=$t; fi
        if [ -z "$best_m" ] || [ "$m" -gt "$best_m" ]; then best_m=$m; fi
    done
    echo "$best_t $best_m"
}

cat "$file" >/dev/null
read -r cat_t cat_m < <(measure sh -c 'cat "$1" > /dev/null' sh "$file")
nodes=(--node "File: big.exe" --node "Dos Header" --node "Nt Headers" --node "File Header"
       --node "Optional Header" --node "Data Directories [15]")
read -r dump_t dump_m < <(measure "$cli" dump "$file" "${nodes[@]}")
read -r json_t json_m < <(measure "$cli" dump "$file" --json "${nodes[@]}")

size_mib=$((size >> 20))
printf 'file: %d MiB PE32+, one section; best of %d runs, peak RSS is the largest seen\n' "$size_mib" "$runs"
printf '%-34s %8s %12s\n' "" "wall s" "peak RSS MiB"
printf '%-34s %8s %12d\n' "cat FILE > /dev/null" "$cat_t" $((cat_m / 1024))
printf '%-34s %8s %12d\n' "vorlith-cli dump (header nodes)" "$dump_t" $((dump_m / 1024))
printf '%-34s %8s %12d\n' "vorlith-cli dump --json (same)" "$json_t" $((json_m / 1024))
awk -v c="$cat_t" -v d="$dump_t" -v m="$dump_m" -v s="$size" 'BEGIN {
    printf "time ratio dump/cat: %.2f (goal <= 1.20)\n", (c > 0 ? d / c : 0)
    printf "peak RSS - file size: %.1f MiB (goal <= 64)\n", (m * 1024 - s) / 1048576
}'
