#!/usr/bin/env bash
# Photographs the station's window in a real X server (Xvfb) into docs/screenshot.png: three
# boards scanned and tested through a cable with an open line, so that the third raises the
# fixture alarm, and the next board's serial typed into the field.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/shotenv.sh
printf 'timing instant\nboard 0 reference pid=800F\nboard 1 test pid=800C\ncable 9 open\n' >"$work/bench.txt"
TOLVEX_SIM="$work/bench.txt" xvfb-run -a -s "-screen 0 1000x500x24" \
    "$build/tests/stationshot" "$work/results.sqlite" docs/screenshot.png 4706 4707 4708 4709
echo "docs/screenshot.png"
