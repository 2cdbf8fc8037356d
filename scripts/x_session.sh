# A private X server under a real window manager, and the window helpers that the smoke
# test and the screenshot scripts share. Sourced, not run:
#
#   work=$(mktemp -d); timeout=60; app_pid=""
#   . scripts/x_session.sh
#   trap x_session_stop EXIT
#   x_session_start 1280x1024 || exit 1
#   "$build/bin/warpkit" & app_pid=$!
#   wid=$(wait_window '^Form1$') || exit 1
#
# Needs `work` (a private folder) and `timeout` (seconds for each wait); `app_pid` is the
# program whose windows wait_window looks for. Needs Xvfb, openbox, xdotool, x11-utils and
# imagemagick (scripts/setup.sh installs them).

xvfb_pid=""
wm_pid=""

# Starts Xvfb on a free display of the given size (default 1280x1024), exports DISPLAY, and
# starts openbox with a home of its own (it may keep a cache there); returns once the window
# manager has announced itself on the root window, or fails with its log.
x_session_start() {  # [screen WxH]
  # Xvfb picks a free display itself and writes its number to fd 3; -noreset keeps it from
  # resetting (and refusing connections for a moment) each time a program ends.
  Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq $((timeout * 10))); do
    [ -s "$work/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [ ! -s "$work/display" ]; then
    cat "$work/xvfb.log" >&2
    echo "FAIL Xvfb did not start within ${timeout} s" >&2
    return 1
  fi
  export DISPLAY=":$(head -n1 "$work/display")"
  xdpyinfo >/dev/null 2>&1 || { echo "FAIL cannot reach the X server $DISPLAY" >&2; return 1; }
  unset QT_QPA_PLATFORM

  mkdir -p "$work/wm-home"
  HOME="$work/wm-home" XDG_CONFIG_HOME="$work/wm-home/.config" XDG_CACHE_HOME="$work/wm-home/.cache" \
    XDG_DATA_HOME="$work/wm-home/.local/share" XDG_STATE_HOME="$work/wm-home/.local/state" \
    openbox >"$work/openbox.log" 2>&1 &
  wm_pid=$!
  for _ in $(seq $((timeout * 10))); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$work/openbox.log" >&2
  echo "FAIL openbox did not start within ${timeout} s" >&2
  return 1
}

# Ends the program, the window manager and the X server, and removes `work`.
x_session_stop() {
  [ -n "${app_pid:-}" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}

# The first visible window of the running program whose title matches.
wait_window() {  # title pattern; prints the window id
  local w=""
  for _ in $(seq $((timeout * 10))); do
    w=$(xdotool search --all --pid "$app_pid" --onlyvisible --name "$1" 2>/dev/null | head -n1 || true)
    [ -n "$w" ] && { echo "$w"; return 0; }
    sleep 0.1
  done
  return 1
}

# A window's outer geometry, frame included: "width height left top" in screen pixels.
outer_geometry() {  # window
  local info ext l r t b x y w h
  info=$(xwininfo -id "$1" 2>/dev/null) || return 1
  x=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
  y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
  w=$(sed -n 's/^ *Width: *//p' <<<"$info")
  h=$(sed -n 's/^ *Height: *//p' <<<"$info")
  ext=$(xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= *//p' | tr -d ,)
  read -r l r t b <<<"${ext:-0 0 0 0}"
  echo "$((w + l + r)) $((h + t + b)) $((x - l)) $((y - t))"
}

# A window with its frame, cut from a screenshot of the whole screen.
crop_outer() {  # window, screenshot, output
  local w h x y
  read -r w h x y <<<"$(outer_geometry "$1")" || return 1
  convert "$2" -crop "${w}x${h}+${x}+${y}" +repage "$3"
}
