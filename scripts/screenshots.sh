#!/usr/bin/env bash
# Starts the program on a virtual screen, makes a run with the defaults
# (a click on "Run") and saves screenshots of the main window and of the
# plot window as docs/main-window.png and docs/plot-window.png.
# Usage: scripts/screenshots.sh [build-dir]
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${1:-build}"
program="$build_dir/app/pellanor"
[ -x "$program" ] || scripts/setup.sh "$build_dir"
for tool in Xvfb xdotool import convert openbox; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing (scripts/setup.sh installs it)" >&2; exit 1; }
done
mkdir -p docs
work="$(mktemp -d)"

# A free display number.
display=99
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
export DISPLAY=":$display"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$DISPLAY" -screen 0 2000x1500x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1

"$program" >"$work/program.log" 2>&1 &
pids+=($!)
main="$(xdotool search --sync --onlyvisible --name '^The Pellanor$' | head -n 1)"
sleep 1

# The client area of a window, as "x y width height" on the screen.
geometry() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# "Run" is the first flat lime button below the menu bar and the file
# row: find the top
# left of its lime fill in a picture of the window.
read -r mx my mw mh <<<"$(geometry "$main")"
import -window root -crop "${mw}x${mh}+${mx}+${my}" +repage "$work/before.png"
convert "$work/before.png" -crop "${mw}x$((mh - 90))+0+90" +repage txt:- >"$work/before.txt"
run_xy="$(awk -F'[,: ]+' '/#00FF00/ { print $1, $2 + 90; exit }' "$work/before.txt")"
[ -n "$run_xy" ] || { echo "screenshots: the Run button was not found" >&2; exit 1; }
read -r rx ry <<<"$run_xy"
xdotool mousemove $((mx + rx + 12)) $((my + ry + 6)) click 1
xdotool mousemove 0 0

# The plot window opens at once; the plot is done when it is no longer red.
plot="$(xdotool search --sync --onlyvisible --name '^Foraging$' | head -n 1)"
done_plot=""
for _ in $(seq 240); do
  sleep 0.5
  read -r px py pw ph <<<"$(geometry "$plot")"
  colour="$(import -window root -crop "1x1+$((px + pw / 2))+$((py + ph / 2))" +repage txt:- | awk 'NR == 2 { print $3 }')"
  if [ "$colour" != "#FF0000" ]; then done_plot=1; break; fi
done
[ -n "$done_plot" ] || { echo "screenshots: the plot did not finish" >&2; exit 1; }
sleep 1

# Whole windows, with their frames and title bars. The main window stays
# above the plot window, so it moves aside for the picture of the plot.
frame() {
  local parent
  parent="$(xwininfo -children -id "$1" | awk '/Parent window id/ { print $4 }')"
  [ "$parent" = "$(xwininfo -root | awk '/Window id/ { print $4 }')" ] && parent="$1"
  echo "${parent:-$1}"
}
capture() {
  local x y w h
  read -r x y w h <<<"$(geometry "$(frame "$1")")"
  import -window root -crop "${w}x${h}+${x}+${y}" +repage "$2"
}
capture "$main" docs/main-window.png
xdotool windowmove "$(frame "$main")" 0 1050
sleep 1
capture "$plot" docs/plot-window.png
echo "docs/main-window.png docs/plot-window.png"
