#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in a normal build
# and once under AddressSanitizer and UndefinedBehaviorSanitizer; then a short
# run of every fuzz target (FUZZ_SECONDS each, default 10; 0 skips it).
# VORLITH_WERROR=ON turns compiler warnings into errors (.ci/run sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
# Each phase's wall time, so that a slow run shows where its time went.
start=$SECONDS
phase() { echo "== $1: $((SECONDS - start)) s"; start=$SECONDS; }
scripts/deps.sh
phase "packages"
export QT_QPA_PLATFORM=offscreen
options=(-DVORLITH_WERROR="${VORLITH_WERROR:-OFF}")

# The normal build: everything, benchmarks included so that they keep building.
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLITH_BENCHMARKS=ON "${options[@]}"
phase "build"
(cd build && ctest --output-on-failure -j "$(nproc)")
phase "tests"

# The sanitizer build: clang with AddressSanitizer and UndefinedBehaviorSanitizer,
# instrumented for fuzzing too, so that one build serves the tests and the
# fuzz smoke run; only what they run is built. Assertions on, optimized a
# little: the tests run faster and the fuzz targets try several times more inputs.
fuzz_targets="fuzz_headers fuzz_translate fuzz_pages fuzz_resourceset fuzz_layout fuzz_set"
CXX=${FUZZ_CXX:-clang++} BUILD_TARGETS="vorlith_tests $fuzz_targets" scripts/build.sh build-asan \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DVORLITH_FUZZ=ON -DVORLITH_BENCHMARKS=OFF "${options[@]}"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
phase "sanitizer build"
(cd build-asan && ctest --output-on-failure -j "$(nproc)")
phase "sanitizer tests"

# The fuzz smoke run: every target briefly over the fixtures and the kept
# regression inputs (scripts/fuzz.sh runs them for longer, optimized).
if [ "${FUZZ_SECONDS:-10}" != 0 ]; then
  FUZZ_DIR=build-asan FUZZ_TARGETS="$fuzz_targets" scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
  phase "fuzz smoke run"
fi
