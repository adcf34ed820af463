#!/usr/bin/env bash
# Starts Vorlith on a virtual X server with a sample file open, selects the
# file header's page and saves a screenshot of the window in GTK's light
# and dark Adwaita palettes: docs/screenshot-light.png, docs/screenshot-dark.png.
#   scripts/screenshot.sh [FILE] [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
# A virtual X server, the tools that find the window and save its picture, and
# Qt's GTK platform theme, through which the window takes the desktop's palette.
scripts/deps.sh xvfb xauth x11-apps netpbm xdotool qt6-gtk-platformtheme
[ -x build/app/vorlith ] || scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
sample=${1:-tests/fixtures/bin/lib64.dll}
out=${2:-docs}
mkdir -p "$out"

if [ -z "${VORLITH_IN_XVFB:-}" ]; then
  export VORLITH_IN_XVFB=1
  exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$sample" "$out"
fi

# Keep the settings store of this run out of the user's home.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_CONFIG_HOME=$scratch XDG_DATA_HOME=$scratch XDG_RUNTIME_DIR=$scratch
export QT_QPA_PLATFORMTHEME=gtk3

shoot() { # THEME FILE
  GTK_THEME=$1 build/app/vorlith "$sample" &
  local app=$! win=""
  local title="Vorlith II - by Halvek - [$(basename "$sample")]"
  for _ in $(seq 100); do
    win=$(xdotool search --name "^$(printf '%s' "$title" | sed 's/[][\\.^$*]/\\&/g')\$" 2>/dev/null | head -1 || true)
    [ -n "$win" ] && break
    sleep 0.1
  done
  [ -n "$win" ] || { echo "the window did not appear" >&2; kill "$app"; exit 1; }
  xdotool windowsize "$win" 900 560
  sleep 1
  # "File Header" is the fourth row of the tree: a field grid with its dialog rows and grey cells.
  xdotool mousemove --window "$win" 110 "${TREE_ROW_Y:-112}" click 1
  sleep 1
  xwd -silent -id "$win" | xwdtopnm 2>/dev/null | pnmtopng > "$2"
  kill "$app"
  wait "$app" 2>/dev/null || true
  echo "saved $2"
}
shoot Adwaita "$out/screenshot-light.png"
shoot Adwaita:dark "$out/screenshot-dark.png"
