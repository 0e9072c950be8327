#!/usr/bin/env bash
# Records a few runs on simulated benches, then photographs the History window in a real X
# server (Xvfb), at the size it opens with, into docs/history.png, and with its failing-bits view
# into docs/history-bits.png. Then copies those runs into stores of a line's 7, 30 and 365 days
# (the last crossing a new year) and photographs the window on each, the 30 days' also with its
# failures by section: docs/history-7days.png, -30days.png, -365days.png and -pareto.png. The
# report of the 30 days' runs goes to PDF, and its second page (charts and the first failing
# runs) to docs/history-report.png.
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

shot() { xvfb-run -a -s "-screen 0 1000x720x24" "$build/tests/historyshot" "$@"; }
shot "$db" docs/history.png
shot "$db" docs/history-bits.png bits
# More ways to fail, for the line's stores only: the stream, the other slow pass, the set-up.
bench "" "stream-stuck 0 3 high"; run --serial 4709
bench "" "stuck 0 20 low"; run --serial 4710
bench "" "fail 1 DIO_ConfigureEx 31"; run --serial 4711
for span in "7 2026-12-17" "30 2026-12-17" "365 2026-06-30"; do
    set -- $span
    "$build/tests/historyshot" build "$db" "$work/line$1.sqlite" "$1" "$2"
done
shot "$work/line7.sqlite" docs/history-7days.png
shot "$work/line30.sqlite" docs/history-30days.png
shot "$work/line30.sqlite" docs/history-pareto.png pareto
shot "$work/line365.sqlite" docs/history-365days.png
QT_QPA_PLATFORM=offscreen "$build/tests/historyshot" "$work/line30.sqlite" "$work/report.pdf"
report_page=2
pdftoppm -png -r 60 -f "$report_page" -l "$report_page" -singlefile "$work/report.pdf" docs/history-report
echo "docs/history.png docs/history-bits.png docs/history-7days.png docs/history-30days.png" \
     "docs/history-365days.png docs/history-pareto.png docs/history-report.png"
