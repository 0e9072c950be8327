#!/usr/bin/env bash
# What a line's runs cost the store: stations (`brisca --run`, instant timing) test boards on the
# simulated pair where one run in ten fails in the fast tests (a stream bit stuck, so the run keeps
# its raw data), into a SQLite file and into a PostgreSQL database; the store's growth over those
# runs, divided by them, is the store per run. Then what reading a failing run's raw data back
# costs. Writes the figures into docs/performance.md between the "line-mix" marker comments
# (bench/performance.sh keeps that section when it rewrites the rest).
#   bench/mixbench.sh                 # 1000 runs a store
#   RUNS=200 REPEATS=5 bench/mixbench.sh
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
runs="${RUNS:-1000}"
repeats="${REPEATS:-15}"
out=docs/performance.md
# Of every ten runs, this many fail in the fast tests.
passes_per_round=9
bits=(1 3 7 12)

cmake --build --preset default --target brisca >/dev/null
brisca="$root/build/default/brisca"
work="$(mktemp -d "$root/build/default/mixbench.XXXXXX")"
pg_state="$work/pg.state"
trap '"$root/tests/pgcluster.sh" stop "$pg_state" >/dev/null 2>&1; rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY BRISCA_DB
export BRISCA_STATION_LOCK="$work/station.lock" XDG_DATA_HOME="$work/data"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"

pair=$'timing instant\nboard 0 reference\nboard 1 test'
printf '%s\n' "$pair" >"$work/good.txt"
for bit in "${bits[@]}"; do printf '%s\nstream-stuck 0 %s high\n' "$pair" "$bit" >"$work/stream-$bit.txt"; done

source bench/storesql.sh

# address first-round rounds: each round a board that passes, tested as often as a round has
# passes, then a board that fails in the fast tests.
test_boards() {
    local address="$1" round
    for ((round = $2; round < $2 + $3; round++)); do
        TOLVEX_SIM="$work/good.txt" "$brisca" --run --quiet --wait 0 --db "$address" --serial "P$round" \
            --repeat "$passes_per_round" >/dev/null
        TOLVEX_SIM="$work/stream-${bits[round % ${#bits[@]}]}.txt" "$brisca" --run --quiet --wait 0 --db "$address" \
            --serial "F$round" >/dev/null || true
    done
}

# kind address store (the SQLite file, or the PostgreSQL database's name):
# "bytes-per-run raw-bytes-per-failing-run".
measure_kind() {
    local kind="$1" address="$2" store="$3" rounds=$((runs / (passes_per_round + 1))) before after kept raw
    # The schema and its first pages are made by the first round, which counts for nothing.
    test_boards "$address" 0 1
    before="$("store_bytes_$kind" "$store")"
    test_boards "$address" 1 "$rounds"
    after="$("store_bytes_$kind" "$store")"
    read -r kept raw < <("sql_$kind" "$store" "SELECT COUNT(*), SUM(LENGTH(raw_data)) FROM run_logs
        WHERE raw_data IS NOT NULL AND run_id > (SELECT MIN(id) + $passes_per_round FROM runs)")
    echo "$(((after - before) / (rounds * (passes_per_round + 1)))) $((raw / kept))"
}

sqlite_store="$work/mix.sqlite"
read -r sqlite_per_run sqlite_raw < <(measure_kind sqlite "$sqlite_store" "$sqlite_store")
echo "sqlite: $sqlite_per_run bytes a run, raw data $sqlite_raw bytes a failing run" >&2
pg_cell="not measured"
"$root/tests/pgcluster.sh" start "$pg_state" >/dev/null
if grep -q '^address=' "$pg_state"; then
    base="$(sed -n 's/^address=//p' "$pg_state")"
    sql_pg postgres "CREATE DATABASE mix" >/dev/null
    read -r pg_per_run pg_raw < <(measure_kind pg "${base/\/postgres\?//mix?}" mix)
    pg_cell="$pg_per_run"
    echo "postgresql: $pg_per_run bytes a run, raw data $pg_raw bytes a failing run" >&2
else
    pg_cell="not measured: $(sed -n 's/^skip=//p' "$pg_state")"
fi

# Reading back: one failing run's log, and its raw data unpacked, each a whole process.
failing="$(sql_sqlite "$sqlite_store" "SELECT run_id FROM run_logs WHERE raw_data IS NOT NULL ORDER BY run_id DESC LIMIT 1")"
dump_bytes="$("$brisca" --db "$sqlite_store" --show "$failing" --raw | wc -c)"
gzip_bytes="$("$brisca" --db "$sqlite_store" --show "$failing" --raw | gzip -6 | wc -c)"
stored_bytes="$(sql_sqlite "$sqlite_store" "SELECT LENGTH(raw_data) FROM run_logs WHERE run_id = $failing")"
median_ms() {  # a command, run REPEATS times: the median wall time in ms
    python3 - "$repeats" "$@" <<'EOF'
import statistics, subprocess, sys, time
repeats, command = int(sys.argv[1]), sys.argv[2:]
times = []
for _ in range(repeats):
    start = time.perf_counter()
    subprocess.run(command, stdout=subprocess.DEVNULL, check=True)
    times.append((time.perf_counter() - start) * 1000)
print("%.1f" % statistics.median(times))
EOF
}
show_ms="$(median_ms "$brisca" --db "$sqlite_store" --show "$failing")"
raw_ms="$(median_ms "$brisca" --db "$sqlite_store" --show "$failing" --raw)"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

section="$work/section"
{
    echo "<!-- line-mix:begin -->"
    echo "## The store a line's run takes"
    echo
    echo "Written by \`bench/mixbench.sh\` on $(date -u '+%Y-%m-%d %H:%M') UTC; do not edit by hand."
    echo
    echo "Stations (\`brisca --run\`, instant timing) test $runs runs on the simulated pair, in rounds of"
    echo "a board that passes, tested $passes_per_round times, and a board that fails in the fast tests (a"
    echo "stream bit stuck, one of ${#bits[@]} in turn), so that one run in ten keeps its raw data. The store"
    echo "per run is the store's growth over those runs (after a first round that makes the schema),"
    echo "divided by them: the SQLite file checkpointed, or PostgreSQL's tables with their indexes and"
    echo "TOAST. The raw data is kept whole as xz; \`xz -d\` reads the column as it stands. Load average"
    echo "$load_before before and $load_after after, on $(nproc) processors."
    echo
    echo "| figure | SQLite | PostgreSQL |"
    echo "|---|---|---|"
    echo "| store per run (bytes; target: at most 2000) | $sqlite_per_run | $pg_cell |"
    echo "| raw data kept by a failing run (bytes) | $sqlite_raw | ${pg_raw:--} |"
    echo
    echo "One failing run read back (the latest), each figure the median of $repeats whole processes:"
    echo
    echo "| figure | value |"
    echo "|---|---|"
    echo "| its raw data as the station wrote it (bytes) | $dump_bytes |"
    echo "| the same as gzip -6 would keep it (bytes) | $gzip_bytes |"
    echo "| the same as the store keeps it, xz (bytes) | $stored_bytes |"
    echo "| \`brisca --show ID\`, its log (ms) | $show_ms |"
    echo "| \`brisca --show ID --raw\`, its raw data unpacked (ms) | $raw_ms |"
    echo "<!-- line-mix:end -->"
} >"$section"
bench/storesection.sh "$out" "$section"
cat "$section"
