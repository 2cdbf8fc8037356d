#!/usr/bin/env bash
# Smoke test of the installed programs: installs the build into a staging folder, checks the
# desktop entries and icons, then starts each program from the staging folder in a private
# X server (Xvfb), waits for its window, checks the title, takes a screenshot, checks that
# it is not blank, and closes the window with Ctrl+Q as a user would. Nailgrab also shows
# the preview of a test file, which must come out pixel-exact at the screen's scale.
# Usage: scripts/smoke.sh [BUILD_DIR] (default build/release).
# SMOKE_ROOT=/ scripts/smoke.sh checks the programs installed under / (the Debian package)
# instead of installing the build.
# SMOKE_TIMEOUT (seconds, default 60) bounds each wait; QT_SCALE_FACTOR is passed through.
# Screenshots land in BUILD_DIR/smoke-shots/ (smoke-shots-x2/ for QT_SCALE_FACTOR=2).
# Needs xvfb, xdotool, imagemagick, x11-utils and desktop-file-utils (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
[ -d "$build" ] || { echo "smoke: no build folder $build" >&2; exit 2; }
build="$(cd "$build" && pwd)"
timeout="${SMOKE_TIMEOUT:-60}"
stage="${SMOKE_ROOT:-$build/smoke-root}"
stage="${stage%/}"
shots="$build/smoke-shots${QT_SCALE_FACTOR:+-x$QT_SCALE_FACTOR}"
work="$(mktemp -d)"
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

for tool in Xvfb xdotool xdpyinfo import convert desktop-file-validate; do
  command -v "$tool" >/dev/null || { echo "smoke: $tool is missing (run scripts/setup.sh)" >&2; exit 2; }
done

fail=0
say_fail() { echo "FAIL $*"; fail=1; }

# --- Installation ------------------------------------------------------------------------
rm -rf "$shots"
mkdir -p "$shots"
if [ -z "${SMOKE_ROOT:-}" ]; then
  rm -rf "$stage"
  if ! DESTDIR="$stage" cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1; then
    cat "$work/install.log" >&2
    echo "FAIL cmake --install into $stage" >&2
    exit 1
  fi
fi
for program in warpkit thumbrack nailgrab warpkit-cli nailgrab-cli; do
  [ -x "$stage/usr/bin/$program" ] || say_fail "$program: not installed into /usr/bin"
done
for app in warpkit thumbrack nailgrab; do
  entry="$stage/usr/share/applications/$app.desktop"
  if [ ! -f "$entry" ]; then
    say_fail "$app: no desktop entry"
    continue
  fi
  if ! desktop-file-validate "$entry" >"$work/validate.log" 2>&1 || [ -s "$work/validate.log" ]; then
    say_fail "$app: desktop entry does not validate:"
    sed 's/^/     /' "$work/validate.log"
  fi
  icon=$(sed -n 's/^Icon=//p' "$entry")
  for size in 48 64 128 256; do
    [ -f "$stage/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png" ] ||
      say_fail "$app: no ${size}x${size} icon \"$icon\""
  done
  [ -f "$stage/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] || say_fail "$app: no scalable icon \"$icon\""
done
[ "$fail" = 0 ] && echo "ok   installed: 5 programs, 3 desktop entries, icons"

# --- X server ----------------------------------------------------------------------------
# Xvfb picks a free display itself and writes its number to fd 3; -noreset keeps it from
# resetting (and refusing connections for a moment) each time a program ends.
# The screen grows with QT_SCALE_FACTOR so that the scaled windows stay wholly on it.
screen=$(awk -v f="${QT_SCALE_FACTOR:-1}" 'BEGIN { if (f < 1) f = 1; printf "%dx%d", 1280 * f, 1024 * f }')
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq $((timeout * 10))); do
  [ -s "$work/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$work/display" ]; then
  cat "$work/xvfb.log" >&2
  echo "FAIL Xvfb did not start within ${timeout} s" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
xdpyinfo >/dev/null 2>&1 || { echo "FAIL cannot reach the X server $DISPLAY" >&2; exit 1; }
unset QT_QPA_PLATFORM
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# --- Programs ----------------------------------------------------------------------------
# Screenshot of a window once painting has finished: two screenshots in a row the same
# (and, given an earlier screenshot, different from that one).
settled_shot() {  # window, file[, earlier file]
  local previous="" current before=""
  [ -n "${3:-}" ] && before=$(convert "$3" -format '%#' info:)
  for _ in $(seq $((timeout * 2))); do
    sleep 0.5
    timeout 30 import -window "$1" "$2" 2>/dev/null || continue
    current=$(convert "$2" -format '%#' info:)
    [ "$current" = "$previous" ] && [ "$current" != "$before" ] && break
    previous="$current"
  done
}

# A 打开.jpg for Nailgrab: a JPEG preview at offset 300 of an APP13 segment at byte 20,
# and what nailgrab-cli reads from it.
make_preview_file() {  # folder
  local jpeg="$work/preview.jpg" n length
  convert -size 64x48 pattern:checkerboard -fill red -draw 'rectangle 4,4 27,19' \
    -fill blue -draw 'circle 44,30 44,40' -quality 95 -strip "$jpeg"
  n=$(stat -c %s "$jpeg")
  length=$((300 + n)); [ "$length" -ge 1024 ] || length=1024
  {
    head -c 20 /dev/zero
    printf '\xff\xed'
    printf "\\x$(printf %02x $((length >> 8)))\\x$(printf %02x $((length & 255)))"
    head -c 300 /dev/zero
    cat "$jpeg"
    head -c $((length - 300 - n)) /dev/zero
  } >"$1/打开.jpg"
  "$stage/usr/bin/nailgrab-cli" "$1/打开.jpg" "$work/preview.bmp" >/dev/null
}

# Nailgrab, after its first screenshot: Button1 shows the preview at its own size in Image1
# (96, 48), every picture pixel as scale × scale screen pixels, not blurred.
check_preview() {  # window
  local scale="${QT_SCALE_FACTOR:-1}" x y w h ae
  [ -f "$work/preview.bmp" ] || { say_fail "nailgrab: nailgrab-cli found no preview in the test file"; return; }
  # The middle of Button1 (560, 16, 75 × 25) on the scaled screen.
  read -r x y <<<"$(awk -v f="$scale" 'BEGIN { printf "%d %d\n", (560 + 37) * f, (16 + 12) * f }')"
  timeout 10 xdotool mousemove --window "$1" "$x" "$y" click 1 ||
    { say_fail "nailgrab: could not click Button1"; return; }
  settled_shot "$1" "$shots/nailgrab-preview.png" "$shots/nailgrab.png"
  case "$scale" in
    [1-9]) ;;
    *) echo "ok   nailgrab: Button1 pressed (pixels not compared at scale $scale)"; return ;;
  esac
  w=$(identify -format '%w' "$work/preview.bmp")
  h=$(identify -format '%h' "$work/preview.bmp")
  [ "$w" -le 105 ] || w=105
  [ "$h" -le 105 ] || h=105
  convert "$work/preview.bmp" -crop "${w}x${h}+0+0" +repage -sample "$((100 * scale))%" "$work/expected.png"
  convert "$shots/nailgrab-preview.png" -crop "$((w * scale))x$((h * scale))+$((96 * scale))+$((48 * scale))" \
    +repage "$work/actual.png"
  ae=$(compare -metric AE "$work/expected.png" "$work/actual.png" null: 2>&1 || true)
  if [ "$ae" = 0 ]; then
    echo "ok   nailgrab: preview ${w}x${h} shown pixel-exact at scale $scale"
  else
    say_fail "nailgrab: preview differs from nailgrab-cli's in $ae pixels (scale $scale, $shots/nailgrab-preview.png)"
  fi
}

check() {  # program, expected title[, what to check next with the window]
  local program="$1" title="$2" wid="" name colours status
  local bin="$stage/usr/bin/$program" log="$shots/$program.log"
  [ -x "$bin" ] || return 0  # reported above
  mkdir -p "$work/$program"
  (cd "$work/$program" && exec "$bin") >"$log" 2>&1 &
  app_pid=$!
  for _ in $(seq $((timeout * 10))); do
    wid=$(xdotool search --all --pid "$app_pid" --onlyvisible --name "^${title}\$" 2>/dev/null | head -n1 || true)
    [ -n "$wid" ] && break
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ -z "$wid" ]; then
    if kill -0 "$app_pid" 2>/dev/null; then
      say_fail "$program: no visible window titled \"$title\" within ${timeout} s; its windows:"
      xdotool search --all --pid "$app_pid" --name . 2>/dev/null | while read -r w; do
        echo "     \"$(xdotool getwindowname "$w" 2>/dev/null)\""
      done
      kill "$app_pid" 2>/dev/null || true
    else
      wait "$app_pid" && status=0 || status=$?
      say_fail "$program: ended (exit status $status) before showing a window"
    fi
    sed 's/^/     /' "$log"
    wait "$app_pid" 2>/dev/null || true
    app_pid=""
    return 0
  fi
  # The search matches a pattern: compare the whole title as well.
  name=$(xdotool getwindowname "$wid")
  local title_ok=1
  [ "$name" = "$title" ] || { say_fail "$program: window title \"$name\", expected \"$title\""; title_ok=0; }

  # Not blank: drawn text and controls give many colours, an unpainted window one or two.
  # A slow machine may show the window before painting it: look again a few times.
  colours=0
  for _ in 1 2 3 4 5; do
    settled_shot "$wid" "$shots/$program.png"
    [ -s "$shots/$program.png" ] || continue
    colours=$(convert "$shots/$program.png" -format '%k' info:)
    [ "$colours" -lt 16 ] || break
  done
  if [ ! -s "$shots/$program.png" ]; then
    say_fail "$program: could not take a screenshot of window $wid"
  else
    if [ "$colours" -lt 16 ]; then
      say_fail "$program: blank screenshot $shots/$program.png (only $colours colours)"
    elif [ "$title_ok" = 1 ]; then
      echo "ok   $program: window \"$title\", screenshot $shots/$program.png"
    fi
  fi

  [ -n "${3:-}" ] && "$3" "$wid"

  # Close it as a user would: focus the window and press Ctrl+Q.
  timeout 10 xdotool windowfocus --sync "$wid" 2>/dev/null || true
  timeout 10 xdotool key --clearmodifiers ctrl+q 2>/dev/null || true
  for _ in $(seq $((timeout * 10))); do
    kill -0 "$app_pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$app_pid" 2>/dev/null; then
    say_fail "$program: still running ${timeout} s after Ctrl+Q"
    kill "$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
  else
    wait "$app_pid" && status=0 || status=$?
    [ "$status" = 0 ] || { say_fail "$program: exit status $status after Ctrl+Q"; sed 's/^/     /' "$log"; }
  fi
  app_pid=""
}

check warpkit "Form1"
check thumbrack "浏览图片"
mkdir -p "$work/nailgrab"
if make_preview_file "$work/nailgrab"; then
  check nailgrab "Form1" check_preview
else
  say_fail "nailgrab: could not make the test file 打开.jpg"
  check nailgrab "Form1"
fi

if [ "$fail" = 0 ]; then
  echo "Smoke test passed."
else
  echo "Smoke test FAILED (screenshots and program output in $shots)."
fi
exit $fail
