#!/usr/bin/env bash
# Times `vorlith-cli diff` of two 1 GiB PE images that differ in 10 places
# (headers and section data) beside `cmp -l` on the same files, which also
# reads both files to the end, and prints the ratio. Goal: diff within 2x of
# cmp.
#
# usage: bench/diff-vs-cmp.sh [BUILD_DIR] [SIZE_MIB]   (defaults: build, 1024)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
mib=${2:-1024}
cli=$build/cli/vorlith-cli
runs=5
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build.sh)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
a=$work/a.exe
b=$work/b.exe
python3 bench/make-big-pe.py "$a" "$mib"
cp "$a" "$b"
# Ten changes: two header fields, eight bytes spread over the section.
python3 - "$b" "$mib" <<'PY'
import sys
path, mib = sys.argv[1], int(sys.argv[2])
size = mib << 20
with open(path, "r+b") as f:
    for at in [0x88, 0xD8] + [0x400 + k * (size - 0x800) // 8 for k in range(8)]:
        f.seek(at)
        byte = f.read(1)
        f.seek(at)
        f.write(bytes([byte[0] ^ 0x5A]))
PY

best() {
    local best_t=""
    for _ in $(seq "$runs"); do
        local s e
        s=$(date +%s.%N)
        # Into a file: GNU cmp stops at the first difference when its output
        # is /dev/null.
        "$@" >"$work/out" || true
        e=$(date +%s.%N)
        local t
        t=$(awk -v s="$s" -v e="$e" 'BEGIN { printf "%.3f", e - s }')
        if [ -z "$best_t" ] || awk -v a="$t" -v b="$best_t" 'BEGIN { exit !(a < b) }'; then best_t=$t; fi
    done
    echo "$best_t"
}

cat "$a" "$b" >/dev/null # page cache warm for both
cmp_t=$(best cmp -l "$a" "$b")
diff_t=$(best "$cli" diff "$a" "$b")
"$cli" diff "$a" "$b" | sed 's/^/  /' || true
printf 'files: two %d MiB PE32+ images, 10 bytes apart; best of %d runs\n' "$mib" "$runs"
printf '%-28s %8s\n' "" "wall s"
printf '%-28s %8s\n' "cmp -l A B" "$cmp_t"
printf '%-28s %8s\n' "vorlith-cli diff A B" "$diff_t"
awk -v c="$cmp_t" -v d="$diff_t" 'BEGIN { printf "time ratio diff/cmp: %.2f (goal <= 2.00)\n", (c > 0 ? d / c : 0) }'
