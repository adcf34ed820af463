#!/usr/bin/env bash
# Renders the application icon (data/icons/org.vorlith.Vorlith.svg) into the
# hicolor PNG sizes that are committed beside it. Needs rsvg-convert.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh librsvg2-bin
svg=data/icons/org.vorlith.Vorlith.svg
for size in 16 22 24 32 48 64 128 256; do
  dir=data/icons/hicolor/${size}x${size}/apps
  mkdir -p "$dir"
  rsvg-convert -w "$size" -h "$size" "$svg" -o "$dir/org.vorlith.Vorlith.png"
done
