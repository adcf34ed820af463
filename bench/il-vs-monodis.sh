#!/usr/bin/env bash
# The IL of every method of an assembly: `vorlith-cli il --all --json` beside
# `monodis` (Debian's mono-utils) on the same file, best of 3 wall times each,
# and their ratio (goal: 2 or less). By default mscorlib of Debian's mono.
#   bench/il-vs-monodis.sh [BUILD_DIR] [ASSEMBLY]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
file=${2:-}
BUILD_TARGETS="vorlith-cli" scripts/build.sh "$build" -DVORLITH_BENCHMARKS=ON >/dev/null
command -v monodis >/dev/null || { echo "monodis is not installed (Debian package mono-utils)"; exit 1; }
if [ -z "$file" ]; then
  # Found through the package manager, never by path.
  file=$(dpkg -L libmono-corlib4.5-dll 2>/dev/null | grep '/4.5/mscorlib.dll$' | head -1 || true)
fi
[ -n "$file" ] || { echo "no assembly given and libmono-corlib4.5-dll is not installed"; exit 1; }

best() { # command...
  local best=
  for _ in 1 2 3; do
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    best=$(echo "$start $end ${best:-}" | awk '{t = $2 - $1; if ($3 == "" || t < $3) print t; else print $3}')
  done
  echo "$best"
}

ours=$(best "$build/cli/vorlith-cli" il "$file" --all --json)
theirs=$(best monodis "$file")
methods=$("$build/cli/vorlith-cli" il "$file" --all --json | wc -l)
echo "$(basename "$file"): $methods method bodies"
awk -v o="$ours" -v t="$theirs" 'BEGIN {
  printf "  vorlith-cli il --all --json  %8.3f s\n  monodis                      %8.3f s\n  ratio                        %8.2f (goal: 2 or less)\n", o, t, o / t }'
