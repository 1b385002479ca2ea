#!/usr/bin/env bash
# The windows' size and place on a virtual screen with a window manager:
# - on a 2560 x 1440 screen the plot window "Foraging" shows the image at
#   its own size, its image area exactly 1900 x 800 and filled by the
#   image, with its frame at (20, 80) after the first run, after a second
#   one, and after a run that follows a move and resize by the user;
# - on a 1366 x 768 screen the plot window fits into the screen at the
#   image's proportions, as large as the screen allows;
# - on both the main window's frame is centred on the screen.
# Usage: tests/window/geometry.sh PROGRAM large|small|both [SCREENSHOT-DIR]
# Exits with 77 (skipped) when a tool it needs is missing.
set -euo pipefail

program="$1"
screens="${2:-both}"
shots="${3:-}"
case "$screens" in large | small | both) ;; *) echo "geometry: large, small or both, not $screens" >&2; exit 2 ;; esac
for tool in Xvfb openbox xdotool xwininfo xprop import convert; do
  command -v "$tool" >/dev/null || { echo "geometry: $tool is missing (scripts/setup.sh installs it)"; exit 77; }
done
[ -x "$program" ] || { echo "geometry: no program at $program" >&2; exit 1; }
[ -n "$shots" ] && mkdir -p "$shots"

work="$(mktemp -d)"
pids=()
stop_all() {
  local pid
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    pid="${pids[i]}"
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  pids=()
}
trap 'stop_all; rm -rf "$work"' EXIT
trap 'exit 143' TERM INT HUP

failures=0
fail() { echo "FAIL [$screen]: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok   [$screen]: $*"; }

# Polls a command every 0.1 s until it succeeds; fails once $1 seconds
# have passed.
wait_for() {
  local deadline=$(($(date +%s%N) / 1000000 + $1 * 1000))
  shift
  while :; do
    "$@" && return 0
    [ $(($(date +%s%N) / 1000000)) -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# "x y width height" of a window on the screen.
geometry() {
  xwininfo -id "$1" | awk '
    /Absolute upper-left X:/ { x = $NF }
    /Absolute upper-left Y:/ { y = $NF }
    /^ *Width:/ { w = $NF }
    /^ *Height:/ { h = $NF }
    END { print x, y, w, h }'
}

# The window manager's frame of a client window: its ancestor just below
# the root window (the client itself while it has no frame).
frame_of() {
  local id="$1" parent root
  root="$(xwininfo -root | awk '/Window id:/ { print $4 }')"
  while :; do
    parent="$(xwininfo -children -id "$id" | awk '/Parent window id:/ { print $4 }')"
    [ -z "$parent" ] || [ "$((parent))" -eq "$((root))" ] && break
    id="$parent"
  done
  echo "$id"
}

framed() { [ "$(frame_of "$1")" != "$1" ]; }

visible_window() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1; }

# The fractions (0 to 1) of white pixels in parts of a picture, one a line.
white_fractions() {
  local picture="$1" part parts=()
  shift
  for part in "$@"; do parts+=('(' -clone 0 -crop "$part" +repage ')'); done
  convert "$picture" "${parts[@]}" -delete 0 -fill black +opaque white -format '%[fx:mean]\n' info:
}

# Takes a picture of a window's client area, or of a band across it
# ("WxH+X+Y" inside the client area).
snap() {
  local x y w h part="${2:-}"
  read -r x y w h <<<"$(geometry "$1")"
  if [ -n "$part" ]; then
    local pw ph px py
    IFS='x+' read -r pw ph px py <<<"$part"
    import -window root -crop "${pw}x${ph}+$((x + px))+$((y + py))" +repage "$3"
  else
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$3"
  fi
}

# The plot is finished when a band across the top of the image area
# (where the main window never covers it) holds white background (the
# run starts from solid red), differs from the last run's picture and
# stays the same for two looks in a row.
plot_finished() {
  local w
  w="$(geometry "$plot" | awk '{ print $3 }')"
  snap "$plot" "${w}x60+0+0" "$work/now.png"
  if ! awk -v f="$(white_fractions "$work/now.png" 100%x100%+0+0)" 'BEGIN { exit !(f > 0) }'; then
    rm -f "$work/prev.png"
    return 1
  fi
  if [ -f "$work/last_run.png" ] && cmp -s "$work/now.png" "$work/last_run.png"; then return 1; fi
  if [ -f "$work/prev.png" ] && cmp -s "$work/now.png" "$work/prev.png"; then
    mv "$work/now.png" "$work/last_run.png"
    rm -f "$work/prev.png"
    return 0
  fi
  mv "$work/now.png" "$work/prev.png"
  return 1
}

# The work area of the screen (the screen less panels): "x y width height".
work_area() { xprop -root _NET_WORKAREA | tr -d ',' | awk '{ print $3, $4, $5, $6 }'; }

# Each check below is a condition that sets $seen to what it found. The
# windows may still settle after a run (a frame arriving, a repaint), so
# `expect` looks again for up to 3 seconds before it reports a failure.
seen=""
expect() {
  local what="$1"
  shift
  if wait_for 3 "$@"; then pass "$what: $seen"; else fail "$what: $seen"; fi
}

# The centre of the main window's frame against the centre of the work
# area, to a pixel.
main_centred() {
  local fx fy fw fh ax ay aw ah
  read -r fx fy fw fh <<<"$(geometry "$(frame_of "$main")")"
  read -r ax ay aw ah <<<"$(work_area)"
  seen="frame ${fw}x${fh}+${fx}+${fy} on the work area ${aw}x${ah}+${ax}+${ay}"
  local dx=$(((2 * fx + fw) - (2 * ax + aw))) dy=$(((2 * fy + fh) - (2 * ay + ah)))
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}

# The image fills the client area: most of each edge row and column is
# the plot's white background, none of it a tool bar, status bar or
# letterbox of the window's own colour. The main window stays above the
# plot window: where it covers an edge, that part of the edge is left out.
image_fills_client() {
  local x y w h mx my mw mh fractions
  read -r x y w h <<<"$(geometry "$plot")"
  read -r mx my mw mh <<<"$(geometry "$(frame_of "$main")")"
  snap "$plot" "" "$work/client.png"
  fractions="$(convert "$work/client.png" -fill '#FF00FF' \
    -draw "rectangle $((mx - x)),$((my - y)) $((mx - x + mw - 1)),$((my - y + mh - 1))" \
    '(' -clone 0 -crop "${w}x1+0+0" ')' '(' -clone 0 -crop "${w}x1+0+$((h - 1))" ')' \
    '(' -clone 0 -crop "1x${h}+0+0" ')' '(' -clone 0 -crop "1x${h}+$((w - 1))+0" ')' \
    -delete 0 +repage -depth 8 txt:- | awk '
      /^#/ { n++; next }
      { total[n]++; if ($0 ~ /#FFFFFF/) white[n]++; if ($0 ~ /#FF00FF/) covered[n]++ }
      END {
        for (i = 1; i <= n; i++) {
          seen = total[i] - covered[i]
          printf "%s ", (seen >= 50 ? sprintf("%.3f", white[i] / seen) : "covered")
        }
      }')"
  seen="white along the top, bottom, left and right edge: $fractions"
  awk -v f="$fractions" 'BEGIN { n = split(f, a, " "); ok = n == 4; for (i = 1; i <= n; i++) ok = ok && a[i] != "covered" && a[i] > 0.5; exit !ok }'
}

# The plot window's client area and its frame: sets x y w h fx fy fw fh.
plot_geometry() {
  read -r x y w h <<<"$(geometry "$plot")"
  read -r fx fy fw fh <<<"$(geometry "$(frame_of "$plot")")"
}

# Frame at (20, 80), image area 1900 x 800.
plot_in_place() {
  plot_geometry
  seen="frame at ($fx, $fy), image area ${w}x${h} at ($x, $y)"
  [ "$w" = 1900 ] && [ "$h" = 800 ] && [ "$fx" = 20 ] && [ "$fy" = 80 ]
}

# Inside the work area, as wide or as high as the work area, the image
# area at the image's proportions.
plot_fitted() {
  local ax ay aw ah
  plot_geometry
  read -r ax ay aw ah <<<"$(work_area)"
  seen="frame ${fw}x${fh}+${fx}+${fy} on the work area ${aw}x${ah}+${ax}+${ay}, image area ${w}x${h}"
  local skew=$((w * 800 - h * 1900))
  [ "$fx" -ge "$ax" ] && [ "$fy" -ge "$ay" ] && [ $((fx + fw)) -le $((ax + aw)) ] &&
    [ $((fy + fh)) -le $((ay + ah)) ] && { [ "$fw" = "$aw" ] || [ "$fh" = "$ah" ]; } && [ "${skew#-}" -le 1900 ]
}

check_plot_in_place() {
  wait_for 3 framed "$plot" || true
  expect "$1: frame at (20, 80), image area 1900x800" plot_in_place
  expect "$1: the image fills the client area" image_fills_client
}

check_plot_fitted() {
  wait_for 3 framed "$plot" || true
  expect "$1: fitted into the work area at the image's proportions" plot_fitted
  expect "$1: the image fills the client area" image_fills_client
}

# Clicks "Run" and waits for the finished plot.
press_run() {
  xdotool mousemove "$run_x" "$run_y" click 1
  xdotool mousemove 0 0
  wait_for 10 eval 'plot="$(visible_window "^Foraging$")"; [ -n "$plot" ]' || { fail "no plot window"; return 1; }
  wait_for 30 plot_finished || { fail "the plot did not finish"; return 1; }
}

# Starts a screen of the given size with a window manager and the program.
start_session() {
  screen="$1"
  rm -f "$work"/*.png "$work/display"
  Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  wait_for 10 test -s "$work/display" || { fail "Xvfb did not start"; return 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
  openbox >/dev/null 2>&1 &
  pids+=($!)
  wait_for 10 eval 'xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"' ||
    { fail "openbox did not start"; return 1; }
  QT_QPA_PLATFORM=xcb "$program" >"$work/program.log" 2>&1 &
  pids+=($!)
  wait_for 10 eval 'main="$(visible_window "^The Pellanor$")"; [ -n "$main" ]' || { fail "no main window"; return 1; }
  wait_for 3 framed "$main" || true
  wait_for 3 main_centred || true  # the window may move once its frame is known

  # "Run" is the first lime fill below the file row of the main window.
  local mx my mw mh found
  snap "$main" "" "$work/main.png"
  read -r mx my mw mh <<<"$(geometry "$main")"
  found="$(convert "$work/main.png" -crop "${mw}x$((mh - 60))+0+60" +repage txt:- |
    awk -F'[,: ]+' '/#00FF00/ { print $1, $2 + 60; exit }')"
  [ -n "$found" ] || { fail "the Run button was not found"; return 1; }
  read -r run_x run_y <<<"$found"
  run_x=$((mx + run_x + 12))
  run_y=$((my + run_y + 6))
}

shot() { [ -z "$shots" ] || import -window root "$shots/$1.png"; }

# A large screen.
if [ "$screens" != small ] && start_session 2560x1440; then
  expect "main window centred" main_centred
  if press_run; then
    check_plot_in_place "first run"
    shot large-first-run
  fi
  if press_run; then
    check_plot_in_place "second run"
    shot large-second-run
  fi
  # The user moves the window away and makes it smaller.
  xdotool windowmove "$plot" 400 300 windowsize "$plot" 700 300
  if press_run; then check_plot_in_place "run after a move by the user"; fi
fi
stop_all

# A small screen.
if [ "$screens" != large ] && start_session 1366x768; then
  expect "main window centred" main_centred
  if press_run; then
    check_plot_fitted "first run"
    shot small-first-run
  fi
  if press_run; then check_plot_fitted "second run"; fi
fi
stop_all

if [ "$failures" -gt 0 ]; then
  [ -f "$work/program.log" ] && sed 's/^/program: /' "$work/program.log" >&2
  exit 1
fi
