#!/usr/bin/env bash
# Makes docs/warpkit.png: starts Warpkit in a private Xvfb, opens a picture through the
# open dialog (Ctrl+O, typed path), twists it, drops the transformations menu down with
# the quarter-turn submenu open, and captures the window.
# Usage: workbench/gui/screenshot.sh [BUILD_DIR] (default build/release). Needs xvfb,
# xdotool and imagemagick (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
work=$(mktemp -d)
display=":$((200 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
trap 'kill $app_pid $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

convert rose: -scale 400% -type TrueColor "BMP3:$work/rose.bmp"
"$build/bin/warpkit" >/dev/null 2>&1 &
app_pid=$!
wid=""
for _ in $(seq 100); do
  wid=$(xdotool search --pid "$app_pid" --onlyvisible --name '^Form1$' 2>/dev/null | head -n1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "no Warpkit window" >&2; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$wid"
xdotool key ctrl+o; sleep 1
xdotool type --delay 20 "$work/rose.bmp"; sleep 0.5
xdotool key Return; sleep 0.8
# "图象的扭曲" (the twist, fourth item of the second menu) writes a read-out into the status bar.
xdotool mousemove --window "$wid" 125 10 click 1; sleep 0.4
xdotool key Down Down Down Down Return; sleep 2
xdotool mousemove --window "$wid" 125 10 click 1; sleep 0.4
xdotool key Down Right; sleep 0.6
xdotool mousemove 1200 1000; sleep 0.3
eval "$(xdotool getwindowgeometry --shell "$wid")"
import -window root "$work/root.png"
mkdir -p docs
convert "$work/root.png" -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage docs/warpkit.png
echo "docs/warpkit.png written"
