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
display=":$((200 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
app_pid=""
wm_pid=""
trap 'kill $app_pid $wm_pid $xvfb_pid 2>/dev/null || true; rm -rf "$work"' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
# A window manager with a home of its own, so that the window wears its frame.
mkdir -p "$work/wm-home"
HOME="$work/wm-home" XDG_CONFIG_HOME="$work/wm-home/.config" XDG_CACHE_HOME="$work/wm-home/.cache" openbox \
  >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && break; sleep 0.1; done
unset QT_QPA_PLATFORM QT_SCALE_FACTOR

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
wid=""
for _ in $(seq 100); do
  wid=$(xdotool search --pid "$app_pid" --onlyvisible --name '^Form1$' 2>/dev/null | head -n1 || true)
  [ -n "$wid" ] && break
  sleep 0.1
done
[ -n "$wid" ] || { echo "no Nailgrab window" >&2; exit 1; }
sleep 0.8
# The middle of Button1 (560, 16, 75 × 25).
xdotool mousemove --window "$wid" 597 28 click 1; sleep 0.8
xdotool mousemove 1200 1000; sleep 0.3
info=$(xwininfo -id "$wid")
x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
w=$(sed -n 's/^ *Width: *//p' <<<"$info")
h=$(sed -n 's/^ *Height: *//p' <<<"$info")
read -r l r t b <<<"$(xprop -id "$wid" _NET_FRAME_EXTENTS | sed -n 's/.*= *//p' | tr -d ,)"
import -window root "$work/root.png"
mkdir -p docs
convert "$work/root.png" -crop "$((w + l + r))x$((h + t + b))+$((x - l))+$((y - t))" +repage docs/nailgrab.png
echo "docs/nailgrab.png written"
