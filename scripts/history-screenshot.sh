#!/usr/bin/env bash
# Records a few runs on simulated benches, then photographs the History window in a real X
# server (Xvfb) into docs/history.png.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work"
db="$work/results.sqlite"
bench() { printf 'timing instant\nboard 0 reference pid=800F\nboard 1 test pid=800C %s\n%s\n' "$1" "$2" >"$work/bench.txt"; }
run() { TOLVEX_SIM="$work/bench.txt" "$build/brisca" --run --db "$db" "$@" >/dev/null || true; }

bench "" ""; run --repeat 3
bench "" "stuck 1 5 low"; run
bench "fifo=129536" ""; run --clock 12
bench "" "stream-stuck 0 3 high"; run --single 1
bench "" ""; run --clock 40 --repeat 2
bench "" "cable 9 open"; run

xvfb-run -a -s "-screen 0 1000x720x24" "$build/tests/historyshot" "$db" docs/history.png
echo "docs/history.png"
