#!/usr/bin/env bash
# `vorlith-cli strings` against GNU strings over one big file: ASCII alone
# (target: within 2x of `strings -a`) and both encodings (target: within 3x of
# GNU's two runs together). Usage: bench/strings-vs-gnu.sh BUILD_DIR [SIZE_MIB]
# (default 100). Prints the best of three runs of each. Needs python3 and GNU time.
set -euo pipefail
build=${1:?build directory}
mib=${2:-100}
cli="$build/cli/vorlith-cli"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
file="$work/big.exe"
python3 "$(dirname "$0")/make-big-pe.py" "$file" "$mib"
# Text with runs of both encodings in the section, as in real binaries.
python3 - "$file" <<'PY'
import random, sys
path = sys.argv[1]
rng = random.Random(1)  # the same text every run
with open(path, "r+b") as f:
    f.seek(0, 2)
    size = f.tell()
    f.seek(0x400)
    chunk = bytearray()
    words = [b"GetProcAddress", b"http://example.com/x", b"C:\\Windows\\system32", b"kernel32.dll"]
    while len(chunk) < 1 << 20:
        r = rng.random()
        if r < 0.2:
            w = rng.choice(words)
            chunk += w + b"\0"
        elif r < 0.3:
            chunk += rng.choice(words).decode().encode("utf-16-le") + b"\0\0"
        else:
            chunk += bytes(rng.getrandbits(8) for _ in range(32))
    pos = 0x400
    while pos < size:
        n = min(len(chunk), size - pos)
        f.write(chunk[:n])
        pos += n
PY
# Best of three: "WALL CPU" in seconds (CPU is user + system; on a busy
# machine it says more than the wall time).
best() {
  local out
  out=$(for _ in 1 2 3; do /usr/bin/time -f '%e %U %S' "$@" 2>&1 >/dev/null | tail -1; done)
  echo "$out" | awk 'NR == 1 || $1 < w { w = $1 } NR == 1 || $2 + $3 < c { c = $2 + $3 } END { printf "%.3f %.3f", w, c }'
}
read -r gnu_ascii gnu_ascii_cpu < <(best strings -a "$file")
read -r gnu_wide gnu_wide_cpu < <(best strings -a -e l "$file")
read -r ours_ascii ours_ascii_cpu < <(best "$cli" strings "$file" --encoding ascii)
read -r ours_all ours_all_cpu < <(best "$cli" strings "$file" --encoding all)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
echo "strings, ${mib} MiB file (best of 3; wall s / cpu s)"
echo "  GNU strings -a:              ${gnu_ascii} / ${gnu_ascii_cpu}"
echo "  GNU strings -a -e l:         ${gnu_wide} / ${gnu_wide_cpu}"
echo "  vorlith-cli strings ascii:   ${ours_ascii} / ${ours_ascii_cpu}" \
     "($(ratio "$ours_ascii" "$gnu_ascii")x / $(ratio "$ours_ascii_cpu" "$gnu_ascii_cpu")x of GNU ASCII; target 2x)"
both=$(awk -v a="$gnu_ascii" -v b="$gnu_wide" 'BEGIN { print a + b }')
both_cpu=$(awk -v a="$gnu_ascii_cpu" -v b="$gnu_wide_cpu" 'BEGIN { print a + b }')
echo "  vorlith-cli strings all:     ${ours_all} / ${ours_all_cpu}" \
     "($(ratio "$ours_all" "$both")x / $(ratio "$ours_all_cpu" "$both_cpu")x of GNU both; target 3x)"
