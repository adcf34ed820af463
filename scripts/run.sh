#!/usr/bin/env bash
# Installs what is needed, builds, and starts Vorlith on FILE (a bundled sample
# when none is given).
#   scripts/run.sh [FILE]
set -euo pipefail
cd "$(dirname "$0")/.."
file=${1:-tests/fixtures/bin/hello64.exe}
# The file as the caller named it, before the change of folder above.
if [ $# -gt 0 ] && [[ $file != /* ]]; then
  file=$OLDPWD/$file
fi
scripts/deps.sh
scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
echo "Built build/app/vorlith (the window) and build/cli/vorlith-cli (the command line)."
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "There is no display to open the window on (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
  echo "Run this from a desktop session, or under a virtual X server: xvfb-run -a build/app/vorlith FILE." >&2
  echo "Here is the same file as text, from build/cli/vorlith-cli dump:" >&2
  exec build/cli/vorlith-cli dump "$file"
fi
exec build/app/vorlith "$file"
