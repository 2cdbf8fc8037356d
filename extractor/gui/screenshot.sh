#!/usr/bin/env bash
# Makes docs/nailgrab.png: starts Nailgrab in a private Xvfb under openbox, in a folder
# holding a 打开.jpg whose APP13 segment carries a JPEG preview, presses Button1 and
# captures the window with its frame.
# Usage: extractor/gui/screenshot.sh [BUILD_DIR] (default build/release). Needs xvfb,
# openbox, xdotool and imagemagick (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="$(cd "${1:-build/release}" && pwd)"
work=$(mktemp -d)
timeout=10
app_pid=""
# shellcheck source=scripts/x_session.sh
. scripts/x_session.sh
trap x_session_stop EXIT
x_session_start || exit 1
unset QT_SCALE_FACTOR

# 打开.jpg: 20 bytes, the APP13 marker, its length, 300 bytes, then the preview JPEG.
convert rose: -resize 96x63 -quality 92 -strip "$work/preview.jpg"
n=$(stat -c %s "$work/preview.jpg")
length=$((300 + n))
[ "$length" -ge 1024 ] || length=1024
{
  head -c 20 /dev/zero
  printf '\xff\xed'
  printf "\\x$(printf %02x $((length >> 8)))\\x$(printf %02x $((length & 255)))"
  head -c 300 /dev/zero
  cat "$work/preview.jpg"
  head -c $((length - 300 - n)) /dev/zero
} >"$work/打开.jpg"

cd "$work"
"$build/bin/nailgrab" >/dev/null 2>&1 &
app_pid=$!
cd - >/dev/null
wid=$(wait_window '^Form1$') || { echo "no Nailgrab window" >&2; exit 1; }
sleep 0.8
# The middle of Button1 (560, 16, 75 × 25).
xdotool mousemove --window "$wid" 597 28 click 1; sleep 0.8
xdotool mousemove 1200 1000; sleep 0.3
import -window root "$work/root.png"
mkdir -p docs
crop_outer "$wid" "$work/root.png" docs/nailgrab.png
echo "docs/nailgrab.png written"
