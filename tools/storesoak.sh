#!/usr/bin/env bash
# The store soak: several headless stations on one results store while the store fails at random
# (a SQLite write lock held past the busy time-out, the PostgreSQL server stopped and started
# again, stations killed with SIGKILL). Then one clean run moves the waiting records in, and the
# runs printed are counted against the records stored: losses and duplicates must be none.
#   tools/storesoak.sh [SECONDS] [STATIONS]   half the time on SQLite, half on PostgreSQL
# Needs build/default/brisca and python3; PostgreSQL is skipped where tests/pgcluster.sh cannot
# start a cluster.
set -uo pipefail
seconds="${1:-60}"
stations="${2:-4}"
root="$(cd "$(dirname "$0")/.." && pwd)"
brisca="$root/build/default/brisca"
[ -x "$brisca" ] || { echo "storesoak: build first (cmake --build --preset default)" >&2; exit 2; }
work="$(mktemp -d /tmp/brisca-storesoak.XXXXXX)"
pids=()

cleanup() {
    for pid in "${pids[@]}"; do kill -9 "$pid" 2>/dev/null; done
    { wait; } 2>/dev/null
    "$root/tests/pgcluster.sh" stop "$work/pg.state" >/dev/null 2>&1
    rm -rf "$work"
}
trap cleanup EXIT

printf 'timing instant\nboard 0 reference\nboard 1 test\n' >"$work/bench.txt"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM BRISCA_DB
export TOLVEX_SIM="$work/bench.txt" XDG_DATA_HOME="$work/data"

start_station() {  # index address kind; each station its own clock, so no two stations' runs look alike
    # Simulated stations side by side on one PC: each holds a lock of its own.
    "$brisca" --run --repeat 1000000 --wait 5 --clock "$(($1 + 1))" --db "$2" --station-lock "$work/$3.lock.$1" \
        >>"$work/$3.out.$1" 2>>"$work/$3.err.$1" &
    pids[$1]=$!
}

# Prints "rows distinct_uuids distinct_runs" for the store.
count_sqlite() {
    python3 - "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
rows, uuids = db.execute("SELECT COUNT(*), COUNT(DISTINCT run_uuid) FROM runs").fetchone()
runs = db.execute("SELECT COUNT(*) FROM (SELECT DISTINCT clock_mhz, started_utc, ended_utc, log FROM runs"
                  " JOIN run_logs ON run_id = id)").fetchone()[0]
print(rows, uuids, runs)
PY
}
count_postgresql() {
    PGPASSWORD="$password" "$bin/psql" -h "$pgdir" -p "$pgport" -U station -d postgres -Atq -F ' ' -c \
        "SELECT (SELECT COUNT(*) FROM runs), (SELECT COUNT(DISTINCT run_uuid) FROM runs),
                (SELECT COUNT(*) FROM (SELECT DISTINCT clock_mhz, started_utc, ended_utc, log FROM runs
                                       JOIN run_logs ON run_id = id) d)"
}

hold_sqlite_lock() {  # a write lock held past the stations' 2 s busy time-out
    python3 - "$1" <<'PY'
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], timeout=10, isolation_level=None)
db.execute("BEGIN IMMEDIATE")
time.sleep(2.5)
db.execute("ROLLBACK")
PY
}

soak() {  # kind address seconds
    local kind="$1" address="$2" until=$((SECONDS + $3)) kills=0 faults=0
    for ((i = 0; i < stations; i++)); do start_station "$i" "$address" "$kind"; done
    while ((SECONDS < until)); do
        sleep "0.$((RANDOM % 8 + 2))"
        if ((RANDOM % 2)); then
            local victim=$((RANDOM % stations))
            kill -9 "${pids[$victim]}" 2>/dev/null
            { wait "${pids[$victim]}"; } 2>/dev/null
            kills=$((kills + 1))
            start_station "$victim" "$address" "$kind"
        elif [ "$kind" = sqlite ]; then
            hold_sqlite_lock "$address" && faults=$((faults + 1))
        else
            $runas "$bin/pg_ctl" -D "$pgdir/data" -m fast -w stop >/dev/null 2>&1
            sleep "$((RANDOM % 3 + 1))"
            $runas "$bin/pg_ctl" -D "$pgdir/data" -l "$pgdir/server.log" -w \
                -o "-k $pgdir -c listen_addresses=127.0.0.1 -p $pgport -c ssl=off -c fsync=off" start >/dev/null 2>&1
            faults=$((faults + 1))
        fi
    done
    for ((i = 0; i < stations; i++)); do kill -9 "${pids[$i]}" 2>/dev/null; done
    { wait; } 2>/dev/null
    pids=()
    # One clean run moves in whatever waits for this store.
    "$brisca" --run --db "$address" --station-lock "$work/$kind.lock.final" >>"$work/$kind.out.final" 2>>"$work/$kind.err.final"
    local printed stored uuids distinct waiting aside kept
    printed=$(cat "$work/$kind".out.* | grep -c '^Overall: ')
    kept=$(cat "$work/$kind".err.* | grep -c 'Result not saved: .* Kept in ')
    aside=$(cat "$work"/*.unreadable "$work"/*.unaddressed "$work"/data/*/*.unreadable "$work"/data/*/*.unaddressed \
        2>/dev/null | grep -c . || true)
    read -r stored uuids distinct < <(count_$kind "$address")
    waiting=$(cat "$work"/*.jsonl "$work"/data/*/*.jsonl 2>/dev/null | grep -c . || true)
    local lost=$((printed > stored ? printed - stored : 0))
    local doubled=$((stored - distinct))
    printf '%-10s %4d s  %d stations  %4d kills  %3d %s  %6d runs printed  %5d via the fallback file  %6d stored  %d stored unprinted  %d lost  %d doubled  %d left waiting  %d set aside\n' \
        "$kind" "$3" "$stations" "$kills" "$faults" "$([ "$kind" = sqlite ] && echo locks || echo restarts)" \
        "$printed" "$kept" "$stored" "$((stored - printed + lost))" "$lost" "$doubled" "$waiting" "$aside"
    ((lost == 0 && doubled == 0 && waiting == 0 && aside == 0 && uuids == stored))
}

status=0
half=$((seconds / 2))
soak sqlite "$work/results.sqlite" "$half" || status=1
"$root/tests/pgcluster.sh" start "$work/pg.state" >/dev/null
if grep -q '^address=' "$work/pg.state"; then
    address="$(sed -n 's/^address=//p' "$work/pg.state")"
    password="$(sed -n 's/^password=//p' "$work/pg.state")"
    pgdir="$(sed -n 's/^dir=//p' "$work/pg.state")"
    bin="$(sed -n 's/^bin=//p' "$work/pg.state")"
    runas="$(sed -n 's/^runas=//p' "$work/pg.state")"
    pgport="$(sed -n 's/^port=//p' "$work/pg.state")"
    soak postgresql "$address" "$((seconds - half))" || status=1
else
    echo "postgresql skipped: $(sed -n 's/^skip=//p' "$work/pg.state")"
fi
exit $status
