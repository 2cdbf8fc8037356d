#!/usr/bin/env bash
# Makes docs/warpkit.png: starts Warpkit in a private Xvfb, opens a picture through the
# open dialog (Ctrl+O, typed path), twists it, drops the transformations menu down with
# the quarter-turn submenu open, and captures the window.
# Usage: workbench/gui/screenshot.sh [BUILD_DIR] (default build/release). Needs xvfb,
# openbox, xdotool and imagemagick (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."
build="${1:-build/release}"
work=$(mktemp -d)
display=":$((200 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
wm_pid=""
trap 'kill $app_pid $wm_pid $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# A window manager with a home of its own, so that the windows wear their frames.
mkdir -p "$work/wm-home"
HOME="$work/wm-home" XDG_CONFIG_HOME="$work/wm-home/.config" XDG_CACHE_HOME="$work/wm-home/.cache" openbox \
  >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

# A window with its frame, cut from a screenshot of the whole screen.
crop_outer() {  # window, screenshot, output
  local info ext l r t b x y w h
  info=$(xwininfo -id "$1")
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/^ *Width: *//p' <<<"$info")
  h=$(sed -n 's/^ *Height: *//p' <<<"$info")
  ext=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ,)
  read -r l r t b <<<"${ext:-0 0 0 0}"
  convert "$2" -crop "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))" +repage "$3"
}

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
mkdir -p docs
import -window root "$work/root.png"
crop_outer "$wid" "$work/root.png" docs/warpkit.png
echo "docs/warpkit.png written"
