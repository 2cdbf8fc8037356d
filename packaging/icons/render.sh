#!/usr/bin/env bash
# Renders the committed PNG icons (48, 64, 128 and 256 pixels square) from the SVG icons.
# Run after changing an SVG; needs rsvg-convert (Debian package librsvg2-bin).
set -euo pipefail
cd "$(dirname "$0")"
for app in warpkit thumbrack nailgrab; do
  for size in 48 64 128 256; do
    mkdir -p "${size}x${size}"
    rsvg-convert -w "$size" -h "$size" "$app.svg" -o "${size}x${size}/$app.png"
  done
done
