#!/usr/bin/env bash
# Starts Vorlith on a virtual X server with a sample file open, selects a page
# and saves a screenshot of the window (default docs/screenshot.png).
#   scripts/screenshot.sh [FILE] [OUT.png]
set -euo pipefail
cd "$(dirname "$0")/.."
# A virtual X server and the tools that find the window and save its picture.
scripts/deps.sh xvfb xauth x11-apps netpbm xdotool
[ -x build/app/vorlith ] || scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
sample=${1:-tests/fixtures/bin/lib64.dll}
out=${2:-docs/screenshot.png}
mkdir -p "$(dirname "$out")"

if [ -z "${VORLITH_IN_XVFB:-}" ]; then
  export VORLITH_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$sample" "$out"
fi

# Keep the settings store of this run out of the user's home.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch XDG_DATA_HOME=$scratch
build/app/vorlith "$sample" &
app=$!
trap 'kill "$app" 2>/dev/null || true; rm -rf "$scratch"' EXIT
title="Vorlith II - by Halvek - [$(basename "$sample")]"
for _ in $(seq 100); do
  win=$(xdotool search --name "^$(printf '%s' "$title" | sed 's/[][\\.^$*]/\\&/g')\$" 2>/dev/null | head -1 || true)
  [ -n "$win" ] && break
  sleep 0.1
done
[ -n "$win" ] || { echo "the window did not appear" >&2; exit 1; }
sleep 1
# Select "Optional Header" (the fifth row of the tree) to show a field grid
# with its dialog rows.
xdotool mousemove --window "$win" 90 "${TREE_ROW_Y:-128}" click 1
sleep 1
xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$out"
echo "saved $out"
