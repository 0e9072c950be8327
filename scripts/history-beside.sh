#!/usr/bin/env bash
# Opens the station in a real X server (Xvfb, 1600x1000) under a real window manager (openbox),
# where the window manager puts it (the middle), or with "corner" moved to the top left first;
# opens the History window from it with Ctrl+H, then types a serial and Enter as a scanner would.
# Prints where each window is and which one has the focus, and photographs the screen into
# docs/history-beside.png (docs/history-beside-corner.png). Needs, beside the station's own packages, openbox, xdotool, x11-apps
# and netpbm (not installed by setup.sh: the station runs without them).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/shotenv.sh
for tool in openbox xdotool xwd xwdtopnm; do
    command -v "$tool" >/dev/null || { echo "$tool is missing: apt-get install openbox xdotool x11-apps netpbm" >&2; exit 2; }
done
export XDG_CONFIG_HOME="$work/config"  # the History window's place is not remembered from before
printf 'timing instant\nboard 0 reference pid=800F\nboard 1 test pid=800C\n' >"$work/bench.txt"
display=":$((90 + RANDOM % 100))"
Xvfb "$display" -screen 0 1600x1000x24 -nolisten tcp &
pids=($!)
trap 'kill "${pids[@]}" 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT
export DISPLAY="$display"
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
pids+=($!)
sleep 1
TOLVEX_SIM="$work/bench.txt" "$build/brisca" --db "$work/results.sqlite" >/dev/null 2>&1 &
pids+=($!)
station=$(xdotool search --sync --onlyvisible --name '^Brisca Fast Production Test' | head -1)
[ "${1:-}" != corner ] || xdotool windowmove --sync "$station" 0 0
xdotool windowactivate --sync "$station"
sleep 2  # the boards detected, the Serial field ready
xdotool key --clearmodifiers ctrl+h
history=$(xdotool search --sync --onlyvisible --name '^History - ' | head -1)
sleep 2
xdotool type --delay 20 4712
xdotool key Return
sleep 2
where() { xdotool getwindowgeometry "$1" | sed -n 's/^ *//; 2,3p' | paste -sd' '; }
echo "station: $(where "$station")"
echo "history: $(where "$history")"
active=$(xdotool getactivewindow)
echo "focus:   $([ "$active" = "$station" ] && echo station || { [ "$active" = "$history" ] && echo history || echo "window $active"; })"
picture="docs/history-beside${1:+-$1}.png"
xwd -root -silent | xwdtopnm 2>/dev/null | pnmtopng >"$picture"
echo "$picture"
