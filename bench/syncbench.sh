#!/usr/bin/env bash
# What a record on the disk before it is announced costs: bench/records_bench.cpp saves a passing
# run with each commit synced (synchronous=FULL, as the station runs) and with commits synced only
# at checkpoints (synchronous=NORMAL), the two taking turns in one process, and this writes the
# medians into docs/performance.md between the "synced-records" marker comments (bench/performance.sh
# keeps that section when it rewrites the rest).
#   bench/syncbench.sh              # 15 repetitions of each
#   REPEATS=5 bench/syncbench.sh
# The stores are made in a folder on the disk the build lives on, never in a memory file system,
# where a sync costs nothing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
repeats="${REPEATS:-15}"
out=docs/performance.md

cmake --build --preset default --target records_bench >/dev/null
work="$(mktemp -d "$root/build/default/syncbench.XXXXXX")"
section="$work/section"
trap 'rm -rf "$work"' EXIT
load="$(cut -d' ' -f1-3 /proc/loadavg)"
(cd "$work" && "$root/build/default/bench/records_bench" --benchmark_filter=BM_SavePassingRunSynced \
    --benchmark_repetitions="$repeats" --benchmark_enable_random_interleaving=true \
    --benchmark_format=csv 2>/dev/null) >"$work/figures.csv"
fs="$(df -T "$work" | awk 'NR == 2 { print $2 }')"
# The median of each label's repetitions, in milliseconds of wall time.
median() {
    grep "\"BM_SavePassingRunSynced/[0-9]*_median\"" "$work/figures.csv" | grep "$1" | cut -d, -f3 | head -n 1 |
        awk '{ printf "%.3f", $1 }'
}
normal="$(median 'synchronous=NORMAL')"
full="$(median 'synchronous=FULL')"
ratio="$(awk -v a="$full" -v b="$normal" 'BEGIN { printf "%.2f", a / b }')"
{
    echo "<!-- synced-records:begin -->"
    echo "## A record on the disk before it is announced"
    echo
    echo "Written by \`bench/syncbench.sh\` on $(date -u '+%Y-%m-%d %H:%M') UTC; do not edit by hand."
    echo
    echo "The store's own save of one passing run into a SQLite store (\`records_bench\`,"
    echo "\`BM_SavePassingRunSynced\`), each in its own transaction as a station writes, with each commit"
    echo "synced as the station runs (\`synchronous=FULL\` in write-ahead mode) against commits synced only"
    echo "at checkpoints (\`synchronous=NORMAL\`, set on the connection for this comparison alone). The two"
    echo "take turns in one process ($repeats repetitions each, interleaved at random); each figure is the"
    echo "median of its repetitions' mean wall time per record. The store is a file on $fs on a virtual"
    echo "disk; load average $load when started."
    echo
    echo "| one record written | median ms |"
    echo "|---|---|"
    echo "| commits synced only at checkpoints (\`synchronous=NORMAL\`) | $normal |"
    echo "| each commit synced (\`synchronous=FULL\`, as the station runs) | $full |"
    echo "| synced over not synced | $ratio |"
    echo "<!-- synced-records:end -->"
} >"$section"
bench/storesection.sh "$out" "$section"
cat "$section"
