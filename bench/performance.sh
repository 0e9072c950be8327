#!/usr/bin/env bash
# Measures the station's figures and writes docs/performance.md: each figure over REPEATS calls
# of bench's figures program (default 5), each call RUNS full runs in one window (default 1000).
#   bench/performance.sh              # all figures
#   REPEATS=3 RUNS=200 SOAK_RUNS=300 bench/performance.sh
set -euo pipefail
cd "$(dirname "$0")/.."
repeats="${REPEATS:-5}"
runs="${RUNS:-1000}"
soak_runs="${SOAK_RUNS:-1000}"
out=docs/performance.md

scripts/setup.sh default >/dev/null
cmake --build --preset default --target station_figures station_bench station_soak >/dev/null
figures=build/default/bench/station_figures
bench=build/default/bench/station_bench
soak=build/default/tools/station_soak
export QT_QPA_PLATFORM=offscreen
XDG_RUNTIME_DIR="$(mktemp -d)"
export XDG_RUNTIME_DIR
samples="$(mktemp)"
soak_report="$(mktemp)"
# The sections of bench/storebench.sh, bench/tenstations.sh, bench/linebench.sh, bench/syncbench.sh and
# bench/mixbench.sh are theirs: kept as they stand.
own_sections="store-at-scale ten-stations line-at-a-glance synced-records line-mix"
kept="$(mktemp -d)"
for name in $own_sections; do
    sed -n "/^<!-- $name:begin -->\$/,/^<!-- $name:end -->\$/p" "$out" >"$kept/$name" 2>/dev/null || true
done
trap 'rm -rf "$XDG_RUNTIME_DIR" "$samples" "$soak_report" "$kept"' EXIT

load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
for ((i = 1; i <= repeats; i++)); do
    echo "repeat $i of $repeats" >&2
    window="$("$figures" window "$runs" 2>/dev/null)"
    bare="$("$figures" bare "$runs" 2>/dev/null)"
    quiet="$("$figures" window-no-status "$runs" 2>/dev/null)"
    printf '%s\n%s\n%s\n' "$window" "$bare" "$quiet" >>"$samples"
    "$figures" threads 1000 2>/dev/null >>"$samples"
    "$figures" realistic 5 2>/dev/null >>"$samples"
    # Ratios pair the window's and the bare window's runs of the same repeat.
    printf '%s\n%s\n%s\n' "$window" "$bare" "$quiet" | awk '
        { v[$1] = $2 }
        END {
            printf "ratio_run1 %.3f\n", v["window_run1_ms"] / v["bare_run1_ms"]
            printf "ratio_last_runs %.3f\n", v["window_last_runs_ms"] / v["bare_last_runs_ms"]
            printf "ratio_status_last_runs %.3f\n", v["window_last_runs_ms"] / v["window_no_status_last_runs_ms"]
        }' >>"$samples"
    "$bench" --benchmark_filter=AppendDump --benchmark_format=csv 2>/dev/null |
        awk -F, '/^"BM_AppendDump\/0"/ { print "append_dump_fresh_cpu_ms", $4 }
                 /^"BM_AppendDump\/1"/ { print "append_dump_at_limit_cpu_ms", $4 }' >>"$samples"
done
echo "soak of $soak_runs runs" >&2
# A wrong verdict is a figure too: the report says so.
"$soak" --runs "$soak_runs" --seed 1 --time-scale 50 >"$soak_report" 2>/dev/null || true
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

# name -> "min | median | max"
stats() {
    awk -v name="$1" '$1 == name { print $2 }' "$samples" | sort -g | awk '
        { v[NR] = $1 }
        END {
            if (NR == 0) { print "- | - | -"; exit }
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.3g | %.3g | %.3g\n", v[1], m, v[NR]
        }'
}
row() { echo "| $1 | $(stats "$2") | $3 |"; }

cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
memory="$(awk '/^MemTotal/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo)"
{
    echo "# Performance figures"
    echo
    echo "Written by \`bench/performance.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'); do not edit by hand."
    echo
    echo "Machine: $(nproc) processors ($cpu), $memory of memory, load average $load_before before"
    echo "and $load_after after the measurements. Each figure is the minimum, median and maximum over"
    echo "$repeats repeats. Boards: the simulated good pair with instant timing; each run keeps its own"
    echo "1 ms pauses. \"Window\" is the real window, shown on Qt's offscreen platform; \"no pane work\""
    echo "is the same run in a window whose panes do nothing (\`bench/barewindow.h\`). Times are wall"
    echo "clock unless they say UI CPU: the time the window's thread itself worked, which other work on"
    echo "the machine does not stretch."
    echo
    echo "## A full run"
    echo
    echo "| figure | min | median | max | target |"
    echo "|---|---|---|---|---|"
    row "window, run 1 (ms)" window_run1_ms ""
    row "no pane work, run 1 (ms)" bare_run1_ms ""
    row "window / no pane work, run 1" ratio_run1 "at most 1.5"
    row "window, runs $((runs - 9)) to $runs, median (ms)" window_last_runs_ms ""
    row "no pane work, runs $((runs - 9)) to $runs, median (ms)" bare_last_runs_ms ""
    row "window / no pane work, runs $((runs - 9)) to $runs" ratio_last_runs "at most 1.5"
    row "window, UI CPU, run 1 (ms)" window_run1_ui_cpu_ms ""
    row "window, UI CPU, runs $((runs - 9)) to $runs (ms)" window_last_runs_ui_cpu_ms ""
    row "no pane work, UI CPU, runs $((runs - 9)) to $runs (ms)" bare_last_runs_ui_cpu_ms ""
    echo
    echo "The status line below the window's panes shows the run's step, read from what the procedures"
    echo "publish every 50 ms at most; here the same window with the status line never updated stands"
    echo "for the window before it had one."
    echo
    echo "| figure | min | median | max | target |"
    echo "|---|---|---|---|---|"
    row "window without status line, runs $((runs - 9)) to $runs, median (ms)" window_no_status_last_runs_ms ""
    row "window / without status line, runs $((runs - 9)) to $runs" ratio_status_last_runs "about 1"
    row "window without status line, UI CPU, runs $((runs - 9)) to $runs (ms)" window_no_status_last_runs_ui_cpu_ms ""
    echo
    echo "## Realistic timing"
    echo
    echo "The same good pair with the simulator's realistic timing (a USB round trip of 250 us a call,"
    echo "the stream's words crossing at their clock), each the median of 5. The device floor is the"
    echo "time the boards themselves needed: the calls' latencies on the busiest thread plus the words'"
    echo "crossing time; what a run takes beyond it is the station's and the PC's. The sections are"
    echo "timed in runs of their own, from the line that starts each in the results log. Each of the"
    echo "slow passes' patterns hands its four library calls to the bounded caller's thread and back"
    echo "(640 hand-overs for 2,560 calls); the FIFO check confirms a full path by reading one frame from it, after 10 ms of waiting by the writer before and after."
    echo
    echo "| figure | min | median | max | target |"
    echo "|---|---|---|---|---|"
    row "full run (ms)" realistic_run_ms ""
    row "full run, device floor (ms)" realistic_run_floor_ms ""
    row "full run / device floor" realistic_run_ratio "at most 1.10"
    row "slow passes (ms)" realistic_slow_passes_ms ""
    row "slow passes, device floor (ms)" realistic_slow_passes_floor_ms ""
    row "fast tests (ms)" realistic_fast_tests_ms ""
    row "fast tests, device floor (ms)" realistic_fast_tests_floor_ms ""
    row "FIFO check and verdict (ms)" realistic_fifo_check_and_verdict_ms ""
    row "FIFO check and verdict, device floor (ms)" realistic_fifo_check_and_verdict_floor_ms ""
    row "FIFO check alone (ms)" realistic_fifo_check_ms ""
    row "FIFO check alone, device floor (ms)" realistic_fifo_check_floor_ms ""
    row "FIFO check alone / device floor" realistic_fifo_check_ratio ""
    echo
    echo "## Pauses of the window"
    echo
    echo "The longest time between two window events that the UI thread handled: during the fast tests,"
    echo "while the frame dumps stream in, and during the whole run. Basic Config and the slow passes"
    echo "handle no window messages by design (a library call that takes over 1 ms excepted), so the"
    echo "whole run's longest pause is the slow passes' length."
    echo
    echo "| figure | min | median | max | target |"
    echo "|---|---|---|---|---|"
    row "fast tests, run 1 (ms)" window_fast_pause_run1_ms "at most 20"
    row "fast tests, run $((runs + 1)) (ms)" window_fast_pause_last_run_ms "at most 20"
    row "fast tests, run 1, UI CPU (ms)" window_fast_pause_run1_ui_cpu_ms ""
    row "fast tests, run $((runs + 1)), UI CPU (ms)" window_fast_pause_last_run_ui_cpu_ms ""
    row "whole run 1 (ms)" window_pause_run1_ms ""
    row "whole run $((runs + 1)) (ms)" window_pause_last_run_ms ""
    row "whole run 1, UI CPU (ms)" window_pause_run1_ui_cpu_ms ""
    row "whole run $((runs + 1)), UI CPU (ms)" window_pause_last_run_ui_cpu_ms ""
    echo
    echo "## Resident memory"
    echo
    echo "| figure | min | median | max | target |"
    echo "|---|---|---|---|---|"
    row "window, after 10 runs (MB)" window_rss_mb_after_10 ""
    row "window, after 100 runs (MB)" window_rss_mb_after_100 ""
    row "window, after $runs runs (MB)" "window_rss_mb_after_$runs" "at most 1.5 x after 10, under 100"
    row "no pane work, after $runs runs (MB)" "bare_rss_mb_after_$runs" ""
    row "lines in the raw-data pane after $runs runs" window_raw_data_lines ""
    echo
    echo "## Panes and threads"
    echo
    echo "| figure | min | median | max |"
    echo "|---|---|---|---|"
    echo "| appending one frame's dump (1,026 lines) to a fresh raw-data pane, the view brought to it, and handling the window's events, CPU (ms) | $(stats append_dump_fresh_cpu_ms) |"
    echo "| the same on a pane at its limit, forgetting as many old lines (ms) | $(stats append_dump_at_limit_cpu_ms) |"
    echo "| worker thread start, Resume to Execute, median of 1000 (ms) | $(stats thread_start_median_ms) |"
    echo "| worker thread start, 90th percentile of 1000 (ms) | $(stats thread_start_p90_ms) |"
    echo "| worker thread start, longest of 1000 (ms) | $(stats thread_start_max_ms) |"
    echo
    echo "## Soak"
    echo
    echo "\`tools/station_soak --runs $soak_runs --seed 1 --time-scale 50\`: consecutive runs in one window, each"
    echo "on a bench drawn at random from every directive (see docs/scenarios.md)."
    echo
    echo '```'
    cat "$soak_report"
    echo '```'
} >"$out"
for name in $own_sections; do
    if [ -s "$kept/$name" ]; then bench/storesection.sh "$out" "$kept/$name"; fi
done
echo "wrote $out" >&2
