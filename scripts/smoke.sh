#!/usr/bin/env bash
# Smoke test of the installed programs: installs the build into a staging folder, checks the
# desktop entries and icons, then starts each program from the staging folder in a private
# X server (Xvfb) under a real window manager (openbox), waits for its window, checks the
# title and the outer size and place (frame included), takes a screenshot, checks that it
# is not blank, and closes the window with Ctrl+Q as a user would. On the way:
# - Warpkit opens and cancels its open and save dialogs, and shows 请加载图片 in a box wide
#   enough for its caption, centred on the window;
# - Thumbrack builds a grid of metafiles (one made here, and those of
#   ../shared/testdata/metafile when present) and a bitmap: each metafile shows its drawing
#   in its thumbnail and in the viewer, whose outer size is checked too;
# - Nailgrab shows the preview of a test file, which must come out pixel-exact;
# - the programs run with a fresh, empty HOME (XDG folders inside it), which must stay
#   empty: they keep no settings.
# Usage: scripts/smoke.sh [BUILD_DIR] (default build/release).
# SMOKE_ROOT=/ scripts/smoke.sh checks the programs installed under / (the Debian package)
# instead of installing the build.
# SMOKE_TIMEOUT (seconds, default 60) bounds each wait; QT_SCALE_FACTOR is passed through.
# Screenshots land in BUILD_DIR/smoke-shots/ (smoke-shots-x2/ for QT_SCALE_FACTOR=2).
# Needs xvfb, openbox, xdotool, imagemagick, x11-utils and desktop-file-utils (scripts/setup.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build/release}"
[ -d "$build" ] || { echo "smoke: no build folder $build" >&2; exit 2; }
build="$(cd "$build" && pwd)"
timeout="${SMOKE_TIMEOUT:-60}"
testdata="$(pwd)/../shared/testdata"
stage="${SMOKE_ROOT:-$build/smoke-root}"
stage="${stage%/}"
shots="$build/smoke-shots${QT_SCALE_FACTOR:+-x$QT_SCALE_FACTOR}"
work="$(mktemp -d)"
app_pid=""
# shellcheck source=scripts/x_session.sh
. scripts/x_session.sh
trap x_session_stop EXIT

for tool in Xvfb openbox xdotool xdpyinfo xwininfo xprop import convert desktop-file-validate; do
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
# The screen grows with QT_SCALE_FACTOR so that the scaled windows stay wholly on it.
screen=$(awk -v f="${QT_SCALE_FACTOR:-1}" 'BEGIN { if (f < 1) f = 1; printf "%dx%d", 1280 * f, 1024 * f }')
x_session_start "$screen" || exit 1
export XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"

# The programs' own home: fresh and empty, with every XDG folder inside it.
fresh_home="$work/home"
mkdir "$fresh_home"
program_env=(env HOME="$fresh_home" XDG_CONFIG_HOME="$fresh_home/.config" XDG_CACHE_HOME="$fresh_home/.cache"
  XDG_DATA_HOME="$fresh_home/.local/share" XDG_STATE_HOME="$fresh_home/.local/state")

# --- Windows -----------------------------------------------------------------------------
scale="${QT_SCALE_FACTOR:-1}"
px() { awk -v f="$scale" -v v="$1" 'BEGIN { printf "%d", v * f }'; }  # layout pixels → screen

# The outer size and place of a window, given in layout pixels, within a screen pixel's
# rounding at the scale. The window fits itself to its frame just after it is shown.
check_outer() {  # what, window, width, height, left, top
  local what="$1" want got="" slack
  want="$(px "$3") $(px "$4") $(px "$5") $(px "$6")"
  slack=$(awk -v f="$scale" 'BEGIN { printf "%d", (f > 1 ? f : 0) }')
  for _ in $(seq $((timeout * 4))); do
    got=$(outer_geometry "$2") || got=""
    # shellcheck disable=SC2086
    if [ -n "$got" ] && awk -v s="$slack" -v g="$got" -v w="$want" 'BEGIN {
         split(g, a, " "); split(w, b, " ");
         for (i = 1; i <= 4; i++) { d = a[i] - b[i]; if (d < -s || d > s) exit 1 } }'; then
      echo "ok   $what: outer ${got// /, } (frame included)"
      return 0
    fi
    sleep 0.25
  done
  say_fail "$what: outer geometry (w h x y) ${got:-unknown}, expected $want"
}

wait_gone() {  # window
  for _ in $(seq $((timeout * 10))); do
    xwininfo -id "$1" 2>/dev/null | grep -q 'IsViewable' || return 0
    sleep 0.1
  done
  return 1
}

# Warpkit, after its first screenshot: the open and the save dialog, each cancelled, then
# a command without a picture: its 请加载图片 box is wide enough for the caption "warpkit"
# with a title bar's buttons (a box sized to the text alone is about 100 pixels) and sits
# in the middle of the window.
check_warpkit() {  # window
  local wid="$1" dialog keys title box form bw bh bx by fw fh fx fy
  check_outer "warpkit: Form1" "$wid" 696 482 222 197
  for keys in "ctrl+o:^Open\$" "ctrl+s:^Save As\$"; do
    title="${keys#*:}"
    timeout 10 xdotool windowfocus --sync "$wid" 2>/dev/null || true
    timeout 10 xdotool key --clearmodifiers "${keys%%:*}" 2>/dev/null || true
    if dialog=$(wait_window "$title"); then
      [ "$title" = '^Open$' ] && settled_shot "$dialog" "$shots/warpkit-open.png"
      timeout 10 xdotool windowfocus --sync "$dialog" 2>/dev/null || true
      timeout 10 xdotool key --clearmodifiers Escape 2>/dev/null || true
      wait_gone "$dialog" && echo "ok   warpkit: dialog \"${title//[\^\$]/}\" opened and cancelled" ||
        say_fail "warpkit: dialog \"$title\" still open after Esc"
    else
      say_fail "warpkit: ${keys%%:*} showed no dialog \"$title\""
    fi
  done
  # The menu from the keyboard: the transformations, down to the wave (needs a picture).
  timeout 10 xdotool windowfocus --sync "$wid" 2>/dev/null || true
  for keys in alt Right Down Down Down Down Down Return; do
    timeout 10 xdotool key "$keys" 2>/dev/null || true
    sleep 0.2
  done
  if box=$(wait_window '^warpkit$'); then
    sleep 0.5
    read -r bw bh bx by <<<"$(outer_geometry "$box")"
    read -r fw fh fx fy <<<"$(outer_geometry "$wid")"
    local inner; inner=$(xwininfo -id "$box" | sed -n 's/^ *Width: *//p')
    import -window root "$shots/warpkit-message.png" 2>/dev/null || true
    if [ "$inner" -lt "$(px 150)" ]; then
      say_fail "warpkit: the 请加载图片 box is $inner pixels wide, too narrow for its caption"
    elif [ $(((2 * bx + bw) - (2 * fx + fw))) -gt "$(px 6)" ] || [ $(((2 * fx + fw) - (2 * bx + bw))) -gt "$(px 6)" ] ||
      [ $(((2 * by + bh) - (2 * fy + fh))) -gt "$(px 10)" ] || [ $(((2 * fy + fh) - (2 * by + bh))) -gt "$(px 10)" ]; then
      say_fail "warpkit: the 请加载图片 box ($bw x $bh at $bx, $by) is not centred on the window ($fw x $fh at $fx, $fy)"
    else
      echo "ok   warpkit: 请加载图片 box ${inner} pixels wide, centred on the window"
    fi
    timeout 10 xdotool windowfocus --sync "$box" 2>/dev/null || true
    timeout 10 xdotool key Return 2>/dev/null || true
    wait_gone "$box" || say_fail "warpkit: the message box did not close on Enter"
  else
    say_fail "warpkit: a command without a picture showed no message box"
  fi
}

# Warpkit again under a Chinese locale: Qt's own texts in the open dialog (its labels and
# buttons; the caption "Open" is the program's own) come out in Chinese, so the dialog
# looks different from the one shown under the C locale before.
check_warpkit_chinese() {  # window
  local wid="$1" dialog ae
  timeout 10 xdotool windowfocus --sync "$wid" 2>/dev/null || true
  timeout 10 xdotool key --clearmodifiers ctrl+o 2>/dev/null || true
  if ! dialog=$(wait_window '^Open$'); then
    say_fail "warpkit (zh_CN): ctrl+o showed no dialog \"Open\""
    return
  fi
  settled_shot "$dialog" "$shots/warpkit-open-zh.png"
  if [ ! -s "$shots/warpkit-open.png" ]; then
    say_fail "warpkit: no screenshot of the open dialog under the C locale to compare with"
  elif [ "$(identify -format '%wx%h' "$shots/warpkit-open.png")" != "$(identify -format '%wx%h' "$shots/warpkit-open-zh.png")" ]; then
    echo "ok   warpkit (zh_CN): the open dialog is laid out for other texts ($shots/warpkit-open-zh.png)"
  else
    ae=$(compare -metric AE "$shots/warpkit-open.png" "$shots/warpkit-open-zh.png" null: 2>&1 || true)
    if [ "$ae" != 0 ]; then
      echo "ok   warpkit (zh_CN): the open dialog shows Qt's texts translated ($ae pixels differ)"
    else
      say_fail "warpkit (zh_CN): the open dialog looks as under the C locale: Qt's texts not translated"
    fi
  fi
  timeout 10 xdotool windowfocus --sync "$dialog" 2>/dev/null || true
  timeout 10 xdotool key --clearmodifiers Escape 2>/dev/null || true
  wait_gone "$dialog" || say_fail "warpkit (zh_CN): the open dialog still open after Esc"
}

# Thumbrack's Esc with the filter list dropped down: the list closes and the window stays;
# the next Esc leaves the program.
check_thumbrack_escape() {  # window
  local wid="$1" list
  settled_shot "$wid" "$work/before-list.png"  # shown again after the viewer, and painted
  timeout 10 xdotool windowfocus --sync "$wid" 2>/dev/null || true
  # The filter selector: left 0, top 208, 153 × 21.
  timeout 10 xdotool mousemove --window "$wid" "$(px 76)" "$(px 218)" click 1 ||
    { say_fail "thumbrack: could not click the filter selector"; return; }
  # The dropped-down list is a window of its own.
  list=""
  for _ in $(seq $((timeout * 10))); do
    list=$(xdotool search --all --pid "$app_pid" --onlyvisible --name '' 2>/dev/null | grep -vx "$wid" | head -n1 || true)
    [ -n "$list" ] && break
    sleep 0.1
  done
  if [ -z "$list" ]; then
    say_fail "thumbrack: the filter list did not drop down"
    return
  fi
  timeout 10 xdotool key Escape 2>/dev/null || true
  wait_gone "$list" || { say_fail "thumbrack: Esc left the filter list open"; return; }
  # The window stays: looked at for a second (a quit button pressed by the key would have
  # closed it a tenth of a second after it).
  for _ in $(seq 10); do
    if ! kill -0 "$app_pid" 2>/dev/null || ! xwininfo -id "$wid" 2>/dev/null | grep -q IsViewable; then
      say_fail "thumbrack: Esc with the filter list open closed the window too"
      return
    fi
    sleep 0.1
  done
  echo "ok   thumbrack: Esc with the filter list open closed the list only"
  timeout 10 xdotool windowfocus --sync "$wid" 2>/dev/null || true
  timeout 10 xdotool key Escape 2>/dev/null || true
  if wait_gone "$wid"; then
    echo "ok   thumbrack: the next Esc left"
  else
    say_fail "thumbrack: the window still open after the second Esc"
  fi
}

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
  local x y w h ae
  check_outer "nailgrab: Form1" "$1" 696 480 192 138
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

# A placeable WMF of 100 × 100 units at 96 units per inch, so 100 × 100 pixels in the
# viewer: the left half red, the right half blue, no outlines.
make_wmf() {  # file
  local w
  le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $((($1 >> 8) & 255)))"; }
  {
    # Placeable header: key, handle, bounds 0, 0, 100, 100, units per inch, reserved, checksum.
    for w in 0xCDD7 0x9AC6 0 0 0 100 100 96 0 0 $((0xCDD7 ^ 0x9AC6 ^ 96)); do le16 "$w"; done
    # Header: in memory, 9 words, version 3, 70 words in all, 3 objects, longest record 8.
    for w in 1 9 0x0300 70 0 3 8 0 0; do le16 "$w"; done
    # Records: size in words (low, high), function, parameters.
    for w in 5 0 0x020B 0 0 \
      5 0 0x020C 100 100 \
      7 0 0x02FC 0 0x00FF 0 0 \
      4 0 0x012D 0 \
      8 0 0x02FA 5 0 0 0 0 \
      4 0 0x012D 1 \
      7 0 0x041B 100 50 0 0 \
      7 0 0x02FC 0 0 0x00FF 0 \
      4 0 0x012D 2 \
      7 0 0x041B 100 100 0 50 \
      3 0 0; do le16 "$w"; done
  } >"$1"
}

# Red, green and blue of one pixel of a picture file, "r,g,b".
pixel_of() {  # file, x, y
  convert "$1" -format "%[fx:int(255*p{$2,$3}.r+0.5)],%[fx:int(255*p{$2,$3}.g+0.5)],%[fx:int(255*p{$2,$3}.b+0.5)]" info:
}

near() {  # "r,g,b", "r,g,b": within 40 in each channel
  awk -v a="$1" -v b="$2" 'BEGIN { split(a, x, ","); split(b, y, ",");
    for (i = 1; i <= 3; i++) { d = x[i] - y[i]; if (d < -40 || d > 40) exit 1 } }'
}

# Whether a part of a screenshot holds a drawing: more than one colour, and more than
# 1 % of it differs from its commonest colour (a blank square is one colour).
holds_drawing() {  # file, width, height, left, top
  local crop="$work/crop.png" colours plain
  convert "$1" -crop "$2x$3+$4+$5" +repage "$crop"
  colours=$(convert "$crop" -format '%k' info:)
  plain=$(convert "$crop" -format %c histogram:info:- | sort -rn | head -n1 | awk '{ print $1 + 0 }')
  [ "$colours" -gt 1 ] && [ "$plain" -lt $(($2 * $3 * 99 / 100)) ]
}

# The files Thumbrack's grid is built from (every file of its folder, no filter chosen):
# the metafiles in name order, then a bitmap.
thumbrack_metafiles=()
fill_thumbrack_folder() {  # folder
  local f
  if [ -d "$testdata/metafile" ]; then
    for f in "$testdata"/metafile/*.wmf "$testdata"/metafile/*.emf; do
      [ -f "$f" ] && cp "$f" "$1/" && thumbrack_metafiles+=("$(basename "$f")")
    done
  else
    echo "skip Thumbrack: no $testdata/metafile (only the metafile made here is shown)"
  fi
  make_wmf "$1/made.wmf"
  thumbrack_metafiles+=(made.wmf)
  convert rose: -type TrueColor "BMP3:$1/rose.bmp"
  mapfile -t thumbrack_metafiles < <(printf '%s\n' "${thumbrack_metafiles[@]}" | sort -f)
}

# Thumbrack, after its first screenshot: a double-click on the drive selector builds the
# grid of every file; each metafile shows its drawing in its thumbnail and, double-clicked,
# in the viewer (natural size, top-left corner); the viewer closes with Alt+F4.
check_thumbrack() {  # window
  local wid="$1" n=0 name x y vid shot="$work/grid.png" view="$work/view.png" shown
  check_outer "thumbrack: Browse" "$wid" 730 496 199 218
  timeout 10 xdotool windowfocus --sync "$wid" 2>/dev/null || true
  timeout 10 xdotool mousemove --window "$wid" "$(px 70)" "$(px 17)" click --repeat 2 --delay 80 1 ||
    { say_fail "thumbrack: could not double-click the drive selector"; return; }
  sleep 1
  settled_shot "$wid" "$shot"
  cp "$shot" "$shots/thumbrack-grid.png"
  for name in "${thumbrack_metafiles[@]}"; do
    n=$((n + 1))
    # Thumbnail n's picture: the grid's scroll box begins at (145, 1) in the window, inside
    # its 1-pixel frame; frame n at (10 + 110 (n - 1), 10), its picture 3 pixels in.
    x=$((160 + 110 * (n - 1)))
    y=16
    if [ "$name" = made.wmf ]; then
      shown="$(pixel_of "$shot" "$(px $((x + 24)))" "$(px $((y + 49)))") $(pixel_of "$shot" "$(px $((x + 73)))" "$(px $((y + 49)))")"
      if near "${shown% *}" 255,0,0 && near "${shown#* }" 0,0,255; then
        echo "ok   thumbrack: $name thumbnail red and blue halves"
      else
        say_fail "thumbrack: $name thumbnail shows $shown where red and blue halves belong ($shots/thumbrack-grid.png)"
      fi
    elif holds_drawing "$shot" "$(px 90)" "$(px 90)" "$(px $((x + 4)))" "$(px $((y + 4)))"; then
      echo "ok   thumbrack: $name thumbnail shows a drawing"
    else
      say_fail "thumbrack: $name thumbnail is blank ($shots/thumbrack-grid.png)"
    fi

    # Hover, then double-click: the viewer.
    timeout 10 xdotool mousemove --window "$wid" "$(px $((x + 40)))" "$(px $((y + 40)))" 2>/dev/null || true
    sleep 0.2
    timeout 10 xdotool mousemove --window "$wid" "$(px $((x + 42)))" "$(px $((y + 42)))" click --repeat 2 --delay 80 1 ||
      true
    if ! vid=$(wait_window '^ViewForm$'); then
      say_fail "thumbrack: double-clicking $name opened no viewer"
      continue
    fi
    [ "$n" = 1 ] && check_outer "thumbrack: ViewForm" "$vid" 696 480 233 130
    settled_shot "$vid" "$view"
    cp "$view" "$shots/thumbrack-view-$n.png"
    if [ "$name" = made.wmf ]; then
      shown="$(pixel_of "$view" "$(px 25)" "$(px 50)") $(pixel_of "$view" "$(px 75)" "$(px 50)")"
      if near "${shown% *}" 255,0,0 && near "${shown#* }" 0,0,255; then
        echo "ok   thumbrack: $name in the viewer, red and blue halves"
      else
        say_fail "thumbrack: $name in the viewer shows $shown where red and blue halves belong ($shots/thumbrack-view-$n.png)"
      fi
    elif holds_drawing "$view" "$(px 100)" "$(px 100)" 0 0; then
      echo "ok   thumbrack: $name in the viewer shows a drawing"
    else
      say_fail "thumbrack: $name is blank in the viewer ($shots/thumbrack-view-$n.png)"
    fi
    timeout 10 xdotool windowfocus --sync "$vid" 2>/dev/null || true
    timeout 10 xdotool key --clearmodifiers alt+F4 2>/dev/null || true
    wait_gone "$vid" || say_fail "thumbrack: the viewer did not close on Alt+F4"
    wid=$(wait_window '^浏览图片$') || { say_fail "thumbrack: the browse window did not come back"; return; }
  done
  check_thumbrack_escape "$wid"
}

check() {  # program, expected title[, what to check next with the window]
  local program="$1" title="$2" wid="" name colours status
  local bin="$stage/usr/bin/$program" shot="${check_name:-$program}"
  local log="$shots/$shot.log"
  [ -x "$bin" ] || return 0  # reported above
  mkdir -p "$work/$program"
  (cd "$work/$program" && exec "${program_env[@]}" "${program_locale[@]}" "$bin") >"$log" 2>&1 &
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
    settled_shot "$wid" "$shots/$shot.png"
    [ -s "$shots/$shot.png" ] || continue
    colours=$(convert "$shots/$shot.png" -format '%k' info:)
    [ "$colours" -lt 16 ] || break
  done
  if [ ! -s "$shots/$shot.png" ]; then
    say_fail "$program: could not take a screenshot of window $wid"
  else
    if [ "$colours" -lt 16 ]; then
      say_fail "$program: blank screenshot $shots/$shot.png (only $colours colours)"
    elif [ "$title_ok" = 1 ]; then
      echo "ok   $program: window \"$title\", screenshot $shots/$shot.png"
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

program_locale=(LC_ALL=C.UTF-8 LANGUAGE=)
check warpkit "Form1" check_warpkit
if [ -f /usr/share/qt6/translations/qtbase_zh_CN.qm ]; then
  program_locale=(LC_ALL=zh_CN.UTF-8 LANGUAGE=zh_CN)
  check_name=warpkit-zh check warpkit "Form1" check_warpkit_chinese
  program_locale=(LC_ALL=C.UTF-8 LANGUAGE=)
else
  echo "skip warpkit (zh_CN): Qt's translations are not installed (Debian package qt6-translations-l10n)"
fi
mkdir -p "$work/thumbrack"
fill_thumbrack_folder "$work/thumbrack"
check thumbrack "浏览图片" check_thumbrack
mkdir -p "$work/nailgrab"
if make_preview_file "$work/nailgrab"; then
  check nailgrab "Form1" check_preview
else
  say_fail "nailgrab: could not make the test file 打开.jpg"
  check nailgrab "Form1"
fi

# Nothing written: the programs' home is as empty as it was made.
left=$(cd "$fresh_home" && find . -mindepth 1 | sort)
if [ -n "$left" ]; then
  say_fail "the programs wrote into their fresh HOME:"
  sed 's/^/     /' <<<"$left"
else
  echo "ok   fresh HOME still empty after all three programs (dialogs opened and cancelled)"
fi

if [ "$fail" = 0 ]; then
  echo "Smoke test passed."
else
  echo "Smoke test FAILED (screenshots and program output in $shots)."
fi
exit $fail
