#!/usr/bin/env bash
# Runs every test of preset $1 (default, asan or tsan) $2 times in a row (default 20) with ctest
# -j2 beside two processes that keep the processor busy, as a shared PC or CI machine would.
# Stops at the first run with a failing test and prints which.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
runs="${2:-20}"
scripts/setup.sh "$preset"
source scripts/testenv.sh
busy=()
for _ in 1 2; do
    sh -c 'while :; do :; done' &
    busy+=($!)
done
trap 'kill "${busy[@]}" 2>/dev/null' EXIT
for ((run = 1; run <= runs; ++run)); do
    start=$(date +%s)
    if ! ctest --preset "$preset" -j2 >"build/$preset/loaded-run.log" 2>&1; then
        echo "run $run of $runs FAILED ($(uptime | sed 's/.*load/load/')):"
        grep -E "^\s+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Subprocess aborted|Exception)" "build/$preset/loaded-run.log" || true
        echo "whole output: build/$preset/loaded-run.log"
        exit 1
    fi
    echo "run $run of $runs passed in $(($(date +%s) - start)) s ($(uptime | sed 's/.*load/load/'))"
done
