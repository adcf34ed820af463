#!/usr/bin/env bash
# The .NET metadata benchmark: the "MetaData Tables" page of the largest
# assembly among the installed mono packages (mono-devel) and of synthetic
# images with 1,000,000 and 10,000,000 rows, then a plain `vorlith-cli dump`
# of that assembly.
#   bench/dotnet-bench.sh [BUILD_DIR]    (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
BUILD_TARGETS="metatables_bench vorlith-cli" scripts/build.sh "$build" -DVORLITH_BENCHMARKS=ON >/dev/null
# The mono assemblies are found through the package manager, never by path.
largest=$(dpkg -L $(dpkg-query -W -f='${Package}\n' 'libmono-*' 2>/dev/null) 2>/dev/null |
  grep -E '\.dll$' | xargs -r ls -lL 2>/dev/null | sort -k5 -n | tail -1 | awk '{print $NF}' || true)
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$build/bench/metatables_bench" $largest
if [ -n "$largest" ]; then
  echo "vorlith-cli dump $(basename "$largest")"
  # GNU time (Debian package "time") through the PATH.
  env time -f "  %e s, max RSS %M KiB" "$build/cli/vorlith-cli" dump "$largest" >/dev/null
fi
