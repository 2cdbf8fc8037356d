#!/usr/bin/env bash
# Makes docs/thumbrack.png and docs/thumbrack-viewer.png: starts Thumbrack in a private
# Xvfb under openbox inside a folder of pictures and metafiles, double-clicks the drive
# selector (which builds the grid of every file: metafiles are listed while no filter has
# been chosen), moves the focus to the grid with Tab (its focus rectangle shows), hovers a
# thumbnail, captures the window; then double-clicks a thumbnail,
# steps on with "+" and captures the viewer.
# Usage: browser/gui/screenshot.sh [BUILD_DIR] (default build/release). Needs xvfb,
# openbox, xdotool and imagemagick (scripts/setup.sh installs them).
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)
build="$(cd "${1:-build/release}" && pwd)"
work=$(mktemp -d)
timeout=10
app_pid=""
# shellcheck source=scripts/x_session.sh
. scripts/x_session.sh
trap x_session_stop EXIT
x_session_start || exit 1
unset QT_SCALE_FACTOR

pics="$work/图片"
mkdir -p "$pics"
convert rose: -scale 400% -type TrueColor "BMP3:$pics/rose.bmp"
convert logo: -resize 50% "$pics/logo.jpg"
convert wizard: "$pics/wizard.Jpg"
convert granite: -scale 300% "$pics/granite.jpeg"
convert -seed 7 -size 640x480 plasma:fractal "$pics/plasma.jpg"
convert -size 320x640 gradient:gold-navy "BMP3:$pics/gradient.bmp"
convert -size 800x600 radial-gradient:white-firebrick "$pics/radial.jpg"
convert rose: -resize 32x32! "$pics/rose.ico"
convert logo: -resize 48x48! "$pics/logo.ico"
convert netscape: -scale 200% "BMP3:$pics/netscape.bmp"
convert -seed 8 -size 1600x1200 plasma:steelblue-orange "$pics/风景.jpg"
convert -size 500x500 pattern:checkerboard -scale 200% "BMP3:$pics/checker.bmp"
convert -size 400x300 xc:teal -fill white -draw "circle 200,150 200,40" "$pics/circle.jpg"
convert -size 3000x2000 gradient:purple-yellow "$pics/wide.jpg"
for f in "$root"/../shared/testdata/metafile/drawing.wmf "$root"/../shared/testdata/metafile/drawing.emf; do
  [ -f "$f" ] && cp "$f" "$pics/"
done

cd "$pics"
"$build/bin/thumbrack" >/dev/null 2>&1 &
app_pid=$!
cd "$root"
wid=$(wait_window '浏览图片') || { echo "no Thumbrack window" >&2; exit 1; }
sleep 0.5
xdotool windowfocus --sync "$wid"
# The drive selector (left 0, top 8, 153 × 19): a double-click builds the grid.
xdotool mousemove --window "$wid" 70 17 click --repeat 2 --delay 80 1; sleep 2
# The focus from the drive selector on to the grid: the folder list, the filter selector,
# the file list, the grid.
xdotool key Tab Tab Tab Tab; sleep 0.3
# Hover the third thumbnail: grid panel at left 152, scroll box at -7, frame 3 at 230.
xdotool mousemove --window "$wid" $((152 - 7 + 230 + 50)) $((8 - 7 + 10 + 50)); sleep 0.2
xdotool mousemove --window "$wid" $((152 - 7 + 230 + 52)) $((8 - 7 + 10 + 52)); sleep 0.5
import -window root "$work/root.png"
mkdir -p docs
crop_outer "$wid" "$work/root.png" docs/thumbrack.png
echo "docs/thumbrack.png written"

# Double-click the seventh thumbnail (second row), then step on to the eighth.
xdotool mousemove --window "$wid" $((152 - 7 + 10 + 50)) $((8 - 7 + 130 + 50)); sleep 0.2
xdotool mousemove --window "$wid" $((152 - 7 + 10 + 52)) $((8 - 7 + 130 + 52)); sleep 0.3
xdotool click --repeat 2 --delay 80 1; sleep 1
vid=$(wait_window '^ViewForm$') || { echo "no viewer window" >&2; exit 1; }
xdotool windowfocus --sync "$vid"
xdotool type --delay 100 "+"; sleep 1
import -window root "$work/root.png"
crop_outer "$vid" "$work/root.png" docs/thumbrack-viewer.png
echo "docs/thumbrack-viewer.png written"
