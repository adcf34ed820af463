#!/usr/bin/env bash
# Times `vorlith-cli hashes` of a 1 GiB image beside `sha256sum` and `md5sum`
# run one after the other (goal: within 1.2x), and `vorlith-cli verify` of a
# 100 MB signed image beside `osslsigncode verify` (goal: within 1.5x). The
# page cache is warm; the commands run in turns, RUNS times each (default 5),
# and each gives its median wall time. `ssdeep` alone is timed too: the fuzzy
# hash runs beside the digests and bounds `hashes` from below.
#
# usage: bench/signatures-bench.sh [BUILD_DIR] [SCRATCH_DIR]
# Needs python3, openssl, osslsigncode and ssdeep (scripts/deps.sh ssdeep).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cli=$build/cli/vorlith-cli
[ -x "$cli" ] || { echo "no $cli: build first (scripts/build.sh)" >&2; exit 2; }
scratch=${2:-$(mktemp -d)}
mkdir -p "$scratch"
runs=${RUNS:-5}

seconds() { # command...: wall seconds of one run, output thrown away
  local t0 t1
  t0=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s.%N)
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f\n", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
both_sums() { sha256sum "$1" && md5sum "$1"; }

big=$scratch/big-1g.exe
[ -f "$big" ] || python3 bench/make-big-pe.py "$big" 1024
cat "$big" >/dev/null
hs=() ss=() fz=()
for _ in $(seq "$runs"); do
  hs+=("$(seconds "$cli" hashes "$big")")
  ss+=("$(seconds both_sums "$big")")
  command -v ssdeep >/dev/null && fz+=("$(seconds ssdeep "$big")")
done
h=$(printf '%s\n' "${hs[@]}" | median)
s=$(printf '%s\n' "${ss[@]}" | median)
printf 'hashes of 1 GiB: %.2f s; sha256sum + md5sum: %.2f s; ratio %.2f (goal <= 1.20)\n' "$h" "$s" \
  "$(awk -v a="$h" -v b="$s" 'BEGIN { print a / b }')"
[ ${#fz[@]} -gt 0 ] && printf '  ssdeep alone: %.2f s\n' "$(printf '%s\n' "${fz[@]}" | median)"

signed=$scratch/signed-100m.exe
if [ ! -f "$signed" ]; then
  openssl req -x509 -newkey rsa:2048 -nodes -days 36500 -subj "/CN=Vorlith Bench" \
    -addext extendedKeyUsage=codeSigning -keyout "$scratch/key.pem" -out "$scratch/cert.pem" 2>/dev/null
  python3 bench/make-big-pe.py "$scratch/unsigned-100m.exe" 100
  osslsigncode sign -certs "$scratch/cert.pem" -key "$scratch/key.pem" -h sha256 \
    -in "$scratch/unsigned-100m.exe" -out "$signed" >/dev/null
fi
cat "$signed" >/dev/null
vs=() os=()
for _ in $(seq "$runs"); do
  vs+=("$(seconds "$cli" verify "$signed" --ca-file "$scratch/cert.pem")")
  os+=("$(seconds osslsigncode verify -CAfile "$scratch/cert.pem" -in "$signed")")
done
v=$(printf '%s\n' "${vs[@]}" | median)
o=$(printf '%s\n' "${os[@]}" | median)
printf 'verify of 100 MiB: %.3f s; osslsigncode verify: %.3f s; ratio %.2f (goal <= 1.50)\n' "$v" "$o" \
  "$(awk -v a="$v" -v b="$o" 'BEGIN { print a / b }')"
