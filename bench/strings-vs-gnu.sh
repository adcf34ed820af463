#!/usr/bin/env bash
# `vorlith-cli strings` against GNU strings over one big file: ASCII alone
# (target: within 2x of `strings -a`) and both encodings (target: within 3x of
# GNU's two runs together). Usage: bench/strings-vs-gnu.sh BUILD_DIR [SIZE_MIB]
# (default 100). Prints the best of three runs of each.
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
random.seed(1)
with open(path, "r+b") as f:
    f.seek(0, 2)
    size = f.tell()
    f.seek(0x400)
    chunk = bytearray()
    words = [b"GetProcAddress", b"http://example.com/x", b"C:\\Windows\\system32", b"kernel32.dll"]
    while len(chunk) < 1 << 20:
        r = random.random()
        if r < 0.2:
            w = random.choice(words)
            chunk += w + b"\0"
        elif r < 0.3:
            chunk += random.choice(words).decode().encode("utf-16-le") + b"\0\0"
        else:
            chunk += bytes(random.getrandbits(8) for _ in range(32))
    pos = 0x400
    while pos < size:
        n = min(len(chunk), size - pos)
        f.write(chunk[:n])
        pos += n
PY
best() {
  local b=999
  for _ in 1 2 3; do
    local t0 t1
    t0=$(date +%s.%N); "$@" >/dev/null; t1=$(date +%s.%N)
    b=$(echo "$t1 - $t0 < $b" | bc -l | grep -q 1 && echo "$t1 - $t0" | bc -l || echo "$b")
  done
  printf '%.3f' "$b"
}
gnu_ascii=$(best strings -a "$file")
gnu_wide=$(best strings -a -e l "$file")
ours_ascii=$(best "$cli" strings "$file" --encoding ascii)
ours_all=$(best "$cli" strings "$file" --encoding all)
echo "strings, ${mib} MiB file (best of 3)"
echo "  GNU strings -a:              ${gnu_ascii} s"
echo "  GNU strings -a -e l:         ${gnu_wide} s"
echo "  vorlith-cli strings ascii:   ${ours_ascii} s ($(echo "$ours_ascii / $gnu_ascii" | bc -l | cut -c1-4)x of GNU ASCII; target 2x)"
echo "  vorlith-cli strings all:     ${ours_all} s ($(echo "$ours_all / ($gnu_ascii + $gnu_wide)" | bc -l | cut -c1-4)x of GNU both; target 3x)"
