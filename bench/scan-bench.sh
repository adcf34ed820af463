#!/usr/bin/env bash
# Files per second of `vorlith-cli scan` over a corpus of about 10,000 files
# (the fixtures copied over and over), beside python3-pefile making the same
# record (pefile.PE, imphash, SHA-256, section entropy: scan --fields
# sha256,imphash,sections; goal: scan at least 30x faster) and one
# `vorlith-cli dump --json` process per file (goal: scan's full record at
# least 10x faster), and scan's speed-up from 1 to 2 worker threads. The
# slower readers run over the first SAMPLE files (default 1,000) only. Each
# figure is files per second of wall time and CPU milliseconds per file
# (user + system), page cache warm; on a busy machine trust the CPU figures.
#
# usage: bench/scan-bench.sh [BUILD_DIR] [SCRATCH_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$(realpath "$build/cli/vorlith-cli")
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build.sh)" >&2; exit 2; }
scratch=${2:-$(mktemp -d)}
corpus=$scratch/corpus
target=${FILES:-10000}
sample=${SAMPLE:-1000}
python=/usr/bin/python3

if [ ! -d "$corpus" ]; then
  mkdir -p "$corpus"
  fixtures=(tests/fixtures/bin/*.exe tests/fixtures/bin/*.dll)
  n=0
  while [ "$n" -lt "$target" ]; do
    for f in "${fixtures[@]}"; do
      [ "$n" -lt "$target" ] || break
      d=$corpus/$((n / 1000))
      mkdir -p "$d"
      cp "$f" "$d/$n-$(basename "$f")"
      n=$((n + 1))
    done
  done
fi
find "$corpus" -type f | sort >"$scratch/all"
head -n "$sample" "$scratch/all" >"$scratch/sample"
files=$(wc -l <"$scratch/all")
cat $(cat "$scratch/all") >/dev/null

rate() { # files seconds
  awk -v n="$1" -v s="$2" 'BEGIN { printf "%.0f", n / s }'
}
# command...: "WALL CPU" seconds, output thrown away
seconds() {
  local t
  t=$(mktemp)
  /usr/bin/time -f "%e %U %S" -o "$t" "$@" >/dev/null 2>&1 || true
  awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$t"
  rm -f "$t"
}
wall() { echo "${1% *}"; }
cpu_ms() { # "WALL CPU" files
  awk -v c="${1#* }" -v n="$2" 'BEGIN { printf "%.3f", 1000 * c / n }'
}

s1=$(seconds "$cli" scan --jobs 1 - <"$scratch/all")
s2=$(seconds "$cli" scan --jobs 2 - <"$scratch/all")
same=$(seconds "$cli" scan --jobs 1 --fields sha256,imphash,sections - <"$scratch/all")
pefile_record() {
  "$python" - "$scratch/sample" <<'PY'
import hashlib, json, sys
import pefile
for path in open(sys.argv[1]).read().split("\n"):
    if not path:
        continue
    data = open(path, "rb").read()
    pe = pefile.PE(data=data)
    print(json.dumps({"path": path, "sha256": hashlib.sha256(data).hexdigest(),
                      "imphash": pe.get_imphash(),
                      "sections": [s.get_entropy() for s in pe.sections]}))
PY
}
export -f pefile_record
export python scratch
p=$(seconds bash -c pefile_record)
per_process() {
  while read -r f; do "$cli" dump --json "$f" >/dev/null; done <"$scratch/sample"
}
export -f per_process
export cli
d=$(seconds bash -c per_process)

r1=$(rate "$files" "$(wall "$s1")")
r2=$(rate "$files" "$(wall "$s2")")
rs=$(rate "$files" "$(wall "$same")")
rp=$(rate "$sample" "$(wall "$p")")
rd=$(rate "$sample" "$(wall "$d")")
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a / b }'; }
echo "corpus: $files files ($(du -sh "$corpus" | cut -f1)); pefile and dump over $sample of them"
echo "scan, full record: --jobs 1 $r1 files/s, $(cpu_ms "$s1" "$files") ms CPU a file; --jobs 2 $r2 files/s (x$(ratio "$r2" "$r1"))"
echo "pefile's record: $rp files/s, $(cpu_ms "$p" "$sample") ms CPU a file; scan of the same record --jobs 1: $rs files/s, $(cpu_ms "$same" "$files") ms CPU a file: x$(ratio "$rs" "$rp") by wall time, x$(ratio "$(cpu_ms "$p" "$sample")" "$(cpu_ms "$same" "$files")") by CPU (goal >= 30)"
echo "dump --json, a process per file: $rd files/s, $(cpu_ms "$d" "$sample") ms CPU a file; scan --jobs 2 is x$(ratio "$r2" "$rd") by wall time, x$(ratio "$(cpu_ms "$d" "$sample")" "$(cpu_ms "$s1" "$files")") by CPU (goal >= 10)"
