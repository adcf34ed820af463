#!/usr/bin/env bash
# Builds the libFuzzer targets (fuzz/, clang with ASan and UBSan, into
# build-fuzz/) and runs each for SECONDS (default 60), starting from the
# fixtures and the inputs kept from earlier findings
# (tests/fixtures/fuzz/TARGET/, which ctest replays). Each target keeps its
# corpus in build-fuzz/corpus/TARGET; a crashing or slow input is written to
# build-fuzz/findings/TARGET/ and the script fails. FUZZ_TARGETS names the
# targets to run (default: all); FUZZ_DIR names a tree configured with
# VORLITH_FUZZ to use instead of build-fuzz (the test script's sanitizer tree).
#
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
targets=${FUZZ_TARGETS:-"fuzz_headers fuzz_translate fuzz_pages fuzz_resourceset fuzz_layout fuzz_set"}
if [ -n "${FUZZ_DIR:-}" ]; then
  dir=$FUZZ_DIR
  BUILD_TARGETS="$targets" scripts/build.sh "$dir"
else
  dir=build-fuzz
  CXX=${FUZZ_CXX:-clang++} BUILD_TARGETS="$targets" scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVORLITH_FUZZ=ON -DBUILD_TESTING=OFF -DVORLITH_BENCHMARKS=OFF
fi

export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
failed=
for t in $targets; do
  corpus=$dir/corpus/$t
  findings=$dir/findings/$t
  mkdir -p "$corpus" "$findings"
  # Starting inputs: the fixtures and the regression inputs kept for this target.
  cp -n tests/fixtures/bin/* "$corpus"/ 2>/dev/null || true
  [ -d tests/fixtures/fuzz/$t ] && cp -n tests/fixtures/fuzz/$t/* "$corpus"/ 2>/dev/null || true
  log=$dir/$t.log
  # An input that takes more than a second (sanitized: every command on every
  # image is meant to take well under that unsanitized), holds more than
  # 1 GiB or asks for more than 256 MiB at once is a finding, kept like a crash.
  if "$dir/fuzz/$t" -max_total_time="$seconds" -timeout=1 -rss_limit_mb=1024 -malloc_limit_mb=256 \
      -print_final_stats=1 -artifact_prefix="$findings/" "$corpus" >"$log" 2>&1; then
    status=ok
  else
    status=FINDING
    failed="$failed $t"
  fi
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || echo "?")
  echo "$t: $status, $runs executions in $seconds s (log: $log)"
done
# What was found, last, so that the end of a CI log shows it: the report and
# the input itself (gzip, base64) when it is small enough to copy from a log.
for t in $failed; do
  echo "== $t finding:"
  grep -A 40 -m 1 -E '^==[0-9]+==ERROR|ERROR: libFuzzer|runtime error' "$dir/$t.log" | head -60 || tail -40 "$dir/$t.log"
  for f in "$dir/findings/$t"/*; do
    [ -f "$f" ] || continue
    echo "input $f ($(stat -c %s "$f") bytes)"
    packed=$(gzip -9n <"$f" | base64 -w 0)
    [ ${#packed} -le 65536 ] && echo "gzip|base64: $packed"
  done
done
[ -z "$failed" ]
