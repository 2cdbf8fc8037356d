#!/usr/bin/env bash
# Installs the three programs into a staging folder and starts each in a real X server
# (Xvfb): waits for its window, checks the title, takes a screenshot, checks that it is
# not blank, and closes the window. Usage: scripts/smoke.sh [BUILD_DIR] (default build/release).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
stage="$build/smoke-root"
shots="$build/smoke-shots"
rm -rf "$stage" "$shots"
mkdir -p "$shots"
DESTDIR="$PWD/$stage" cmake --install "$build" --prefix /usr >/dev/null

display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null || true' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
unset QT_QPA_PLATFORM

fail=0
check() {  # program, expected title
  local program="$1" title="$2" wid="" pid
  local bin="$stage/usr/bin/$program"
  [ -x "$bin" ] || { echo "FAIL $program: not installed"; fail=1; return; }
  (cd "$shots" && exec "$PWD/../../$bin") >/dev/null 2>&1 &
  pid=$!
  for _ in $(seq 100); do
    wid=$(xdotool search --pid "$pid" --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  if [ -z "$wid" ]; then
    echo "FAIL $program: no window titled \"$title\""
    kill "$pid" 2>/dev/null || true
    fail=1
    return
  fi
  sleep 0.5
  import -window "$wid" "$shots/$program.png"
  local spread
  spread=$(convert "$shots/$program.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)
  if awk "BEGIN{exit !($spread > 0.01)}"; then
    echo "ok   $program: window \"$title\", screenshot $shots/$program.png"
  else
    echo "FAIL $program: blank screenshot"
    fail=1
  fi
  # Close it as a user would: focus the window and press Ctrl+Q (Quit).
  xdotool windowfocus --sync "$wid" 2>/dev/null || true
  xdotool key ctrl+q 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL $program: did not close"
    kill "$pid"
    fail=1
  fi
}

check warpkit "Form1"
check thumbrack "浏览图片"
check nailgrab "Form1"
exit $fail
