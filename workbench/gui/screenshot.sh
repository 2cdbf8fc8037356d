#!/usr/bin/env bash
# Makes docs/warpkit.png and docs/warpkit-open.png: starts Warpkit in a private Xvfb, opens
# a picture through the open dialog (Ctrl+O, typed path), twists it, drops the
# transformations menu down with the quarter-turn submenu open, and captures the window;
# then starts it again under a Chinese locale and captures its open dialog (Qt's own texts
# in Chinese).
# Usage: workbench/gui/screenshot.sh [BUILD_DIR] (default build/release). Needs xvfb,
# openbox, xdotool and imagemagick (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
work=$(mktemp -d)
timeout=10
app_pid=""
# shellcheck source=scripts/x_session.sh
. scripts/x_session.sh
trap x_session_stop EXIT
x_session_start || exit 1
unset QT_SCALE_FACTOR

convert rose: -scale 400% -type TrueColor "BMP3:$work/rose.bmp"
"$build/bin/warpkit" >/dev/null 2>&1 &
app_pid=$!
wid=$(wait_window '^Form1$') || { echo "no Warpkit window" >&2; exit 1; }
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
mkdir -p docs
import -window root "$work/root.png"
crop_outer "$wid" "$work/root.png" docs/warpkit.png
echo "docs/warpkit.png written"

xdotool key Escape Escape Escape; sleep 0.3
xdotool key ctrl+q; sleep 0.5
bin="$(cd "$build" && pwd)/bin"
(cd "$work" && LC_ALL=zh_CN.UTF-8 LANGUAGE=zh_CN exec "$bin/warpkit") >/dev/null 2>&1 &
app_pid=$!
wid=$(wait_window '^Form1$') || { echo "no Warpkit window" >&2; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$wid"
xdotool key ctrl+o; sleep 1
dialog=$(wait_window '^Open$') || { echo "no open dialog" >&2; exit 1; }
sleep 0.5
import -window root "$work/root.png"
crop_outer "$dialog" "$work/root.png" docs/warpkit-open.png
echo "docs/warpkit-open.png written"
xdotool key Escape
