#!/usr/bin/env bash
# Installs what is needed, builds, and runs every test: once in a normal build
# and once under AddressSanitizer and UndefinedBehaviorSanitizer; then a short
# run of every fuzz target (FUZZ_SECONDS each, default 10; 0 skips it).
# VORLITH_WERROR=ON turns compiler warnings into errors (.ci/run sets it).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
export QT_QPA_PLATFORM=offscreen
options=(-DVORLITH_WERROR="${VORLITH_WERROR:-OFF}")

# The normal build: everything, benchmarks included so that they keep building.
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORLITH_BENCHMARKS=ON "${options[@]}"
(cd build && ctest --output-on-failure -j "$(nproc)")

# The sanitizer build: only what its tests run.
BUILD_TARGETS=vorlith_tests scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DVORLITH_SANITIZE=ON \
  -DVORLITH_BENCHMARKS=OFF "${options[@]}"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build-asan && ctest --output-on-failure -j "$(nproc)")

# The fuzz smoke run: every target briefly over the fixtures and the kept
# regression inputs (scripts/fuzz.sh runs them for longer).
if [ "${FUZZ_SECONDS:-10}" != 0 ]; then
  scripts/fuzz.sh "${FUZZ_SECONDS:-10}"
fi
