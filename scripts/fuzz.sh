#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang with ASan and UBSan, into
# build-fuzz/) and runs each for SECONDS (default 60), starting from the
# fixtures and the inputs kept from earlier findings
# (tests/fixtures/fuzz/TARGET/, which ctest replays). Each target keeps its
# corpus in build-fuzz/corpus/TARGET; a crashing or slow input is written to
# build-fuzz/findings/TARGET/ and the script fails. FUZZ_TARGETS names the targets to run (default: all).
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
dir=build-fuzz
targets=${FUZZ_TARGETS:-"fuzz_headers fuzz_translate fuzz_pages fuzz_resourceset fuzz_layout fuzz_set"}
CXX=${FUZZ_CXX:-clang++} BUILD_TARGETS="$targets" scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVORLITH_FUZZ=ON -DBUILD_TESTING=OFF -DVORLITH_BENCHMARKS=OFF

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
failed=0
for t in $targets; do
  corpus=$dir/corpus/$t
  findings=$dir/findings/$t
  mkdir -p "$corpus" "$findings"
  # Starting inputs: the fixtures and the regression inputs kept for this target.
  cp -n tests/fixtures/bin/* "$corpus"/ 2>/dev/null || true
  [ -d tests/fixtures/fuzz/$t ] && cp -n tests/fixtures/fuzz/$t/* "$corpus"/ 2>/dev/null || true
  log=$dir/$t.log
  # -timeout: an input that takes longer is a stall, kept as a finding.
  if "$dir/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
    status=ok
  else
    status=FINDING
    failed=1
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  echo "$t: $status, $runs executions in $seconds s (log: $log)"
done
exit $failed
