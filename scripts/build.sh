#!/usr/bin/env bash
# Configures and builds into build/ (or the folder given as $1 with extra cmake
# arguments after it). BUILD_TARGETS, when set, names the targets to build
# instead of all. The compiler runs through ccache and links with lld when
# they are installed.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}
shift || true
options=()
if command -v ccache >/dev/null; then
  options+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # The precompiled headers are made anew by every clean build; this lets
  # ccache still reuse the objects compiled with them.
  export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros,include_file_mtime,include_file_ctime}
fi
command -v ld.lld >/dev/null && options+=(-DVORLITH_LINKER=lld)
cmake -S . -B "$dir" -G Ninja "${options[@]}" "$@" >/dev/null
targets=()
for t in ${BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "$(nproc)" "${targets[@]}"
