#!/usr/bin/env bash
# Records a few runs on simulated benches, then photographs the History window in a real X
# server (Xvfb) into docs/history.png, and with its failing-bits view into docs/history-bits.png.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/shotenv.sh
db="$work/results.sqlite"
bench() { printf 'timing instant\nboard 0 reference pid=800F\nboard 1 test pid=800C %s\n%s\n' "$1" "$2" >"$work/bench.txt"; }
run() { TOLVEX_SIM="$work/bench.txt" "$build/brisca" --run --db "$db" "$@" >/dev/null || true; }

bench "" ""; run --serial 4701; run --serial 4702; run --serial 4703
bench "" "stuck 1 5 low"; run --serial 4704
bench "fifo=129536" ""; run --serial 4705 --clock 12
bench "" "stream-stuck 0 3 high"; run --serial 4704 --single 1
bench "" ""; run --serial 4704; run --clock 40
# A cable line that breaks: the third board in a row raises the fixture alarm.
bench "" "cable 9 open"; run --serial 4706; run --serial 4707; run --serial 4708

xvfb-run -a -s "-screen 0 1000x720x24" "$build/tests/historyshot" "$db" docs/history.png
xvfb-run -a -s "-screen 0 1000x720x24" "$build/tests/historyshot" "$db" docs/history-bits.png bits
echo "docs/history.png docs/history-bits.png"
