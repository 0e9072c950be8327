#!/usr/bin/env bash
# The store at scale: builds stores of genuine records (bench/storebuilder.cpp) and times the
# command line's queries and the History window's opening on them, then writes the figures into
# docs/performance.md between the "store-at-scale" marker comments (bench/performance.sh keeps
# that section when it rewrites the rest).
#   bench/storebench.sh                       # SQLite 10 k, 100 k and 1 M; PostgreSQL 10 k and 100 k
#   SIZES="10000 100000" PG_SIZES="" bench/storebench.sh
#   CACHE=/tmp/brisca-storebench REPEATS=5 bench/storebench.sh
# SQLite stores are kept in CACHE, keyed by size and by the store's code (records/), and reused;
# PostgreSQL stores are built afresh on a throwaway cluster (tests/pgcluster.sh). Each time is the
# median of REPEATS whole-process runs, measured with /usr/bin/time; the memory is the peak
# resident set of the slowest process.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
sizes="${SIZES-10000 100000 1000000}"
pg_sizes="${PG_SIZES-10000 100000}"
repeats="${REPEATS:-5}"
writes="${WRITES:-200}"
run_ends="${RUN_ENDS:-50}"
cache="${CACHE:-/tmp/brisca-storebench}"
out=docs/performance.md

cmake --build --preset default --target brisca store_builder window_probe >/dev/null
brisca="$root/build/default/brisca"
builder="$root/build/default/bench/store_builder"
probe="$root/build/default/bench/window_probe"
key="$(git rev-parse HEAD:records 2>/dev/null || echo unversioned)"
if [ -n "$(git status --porcelain -- records 2>/dev/null)" ]; then key="$key-dirty"; fi
stores="$cache/$key"
mkdir -p "$stores"
work="$(mktemp -d /tmp/brisca-storebench-run.XXXXXX)"
pg_state="$work/pg.state"
trap '"$root/tests/pgcluster.sh" stop "$pg_state" >/dev/null 2>&1; rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY BRISCA_DB
# Not the PC's station lock: a station may be running beside the benchmark.
export BRISCA_STATION_LOCK="$work/station.lock"
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# Kept in the cache as they are measured, so that a run cut short leaves its figures.
rows="$cache/rows-$(date -u +%Y%m%d-%H%M)"
: >"$rows"

# Seed runs made by the station itself, a few of each kind, with instant timing.
make_seeds() {
    local seeds="$cache/seeds-$(git rev-parse HEAD 2>/dev/null | cut -c1-12)"
    if [ -f "$seeds/done" ]; then echo "$seeds"; return; fi
    rm -rf "$seeds" && mkdir -p "$seeds"
    local pair=$'timing instant\nboard 0 reference pid=800F\nboard 1 test pid=800C'
    seed() {  # class repeat scenario-text [brisca options]
        local class="$1" repeat="$2" text="$3"
        shift 3
        printf '%s\n' "$text" >"$work/scenario.txt"
        TOLVEX_SIM="$work/scenario.txt" "$brisca" --run --quiet --repeat "$repeat" --wait 0 --db "$seeds/$class.sqlite" \
            "$@" >>"$seeds/seeds.log" 2>&1 || true
    }
    seed pass 20 "$pair"
    seed pass 10 "$pair" --clock 12
    seed fifo 6 $'timing instant\nboard 0 reference pid=800F\nboard 1 test pid=800C fifo=129536'
    for bit in 0 5 9 13 17 22 27 31; do seed static 2 "$pair"$'\n'"stuck 1 $bit low"; done
    seed static 2 "$pair"$'\n'"stuck 1 3 high"
    for bit in 1 3 7 12; do seed stream 2 "$pair"$'\n'"stream-stuck 0 $bit high"; done
    for call in 40 160 300; do seed unplug 1 "$pair"$'\n'"unplug 1 DIO_ReadAll $call"; done
    seed old 4 $'timing instant\nboard 0 reference pid=800F\nboard 1 test pid=800C old'
    for test in 0 1 2 3; do seed single 2 "$pair" --single "$test"; done
    touch "$seeds/done"
    echo "$seeds"
}

# Prints "median_seconds peak_MB runs" of REPEATS runs of a command (its output thrown away); a
# command slower than SLOW seconds is run once only, and stopped after LIMIT seconds or at MAX_MB
# of address space (default 4096: the machine is shared).
time_it() {
    local samples="$work/samples"
    : >"$samples"
    for ((i = 0; i < repeats; i++)); do
        if ! (ulimit -v $((${MAX_MB:-4096} * 1024)) && /usr/bin/time -f '%e %M' -o "$work/one" timeout "${LIMIT:-300}" "$@") \
            >/dev/null 2>"$work/err"; then
            echo "failed: $* ($(tail -n 1 "$work/err"))" >&2
            echo "failed - $(awk '{ print $1 }' "$work/one" | tail -n 1)"
            return
        fi
        tail -n 1 "$work/one" >>"$samples"
        awk -v slow="${SLOW:-20}" '{ exit !($1 > slow) }' "$work/one" && break
    done
    sort -g "$samples" | awk '{ t[NR] = $1; m = ($2 > m) ? $2 : m }
        END { printf "%.2f %.0f %d\n", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2, m / 1024, NR }'
}

# Median and the slowest of REPEATS openings of the History window, in ms.
time_window() {
    local samples="$work/window"
    : >"$samples"
    for ((i = 0; i < repeats; i++)); do
        /usr/bin/time -f '%M' -o "$work/one" timeout "${LIMIT:-300}" "$probe" "$1" 2>/dev/null | awk '{ print $2 }' | tr '\n' ' ' >>"$samples"
        tail -n 1 "$work/one" >>"$samples"
    done
    sort -g "$samples" | awk '{ t[NR] = $1; m = ($2 > m) ? $2 : m }
        END { printf "%.0f %.0f\n", (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2, m / 1024 }'
}

source bench/storesql.sh

# kind size address: the figures of one store, as "name | value" lines in $rows.
measure() {
    local kind="$1" size="$2" address="$3" sql
    if [ "$kind" = sqlite ]; then sql() { sql_sqlite "$address" "$1"; }; else sql() { sql_pg "s$size" "$1"; }; fi
    local id serial month year
    id="$(sql "SELECT MAX(id) FROM runs")"
    serial="$(sql "SELECT serial FROM runs WHERE attempt = 3 ORDER BY id DESC LIMIT 1")"
    month="$(date -u -d '30 days ago' +%Y-%m-%d)"
    year="$(date -u -d '365 days ago' +%Y-%m-%d)"
    local load
    load="$(cut -d' ' -f1-3 /proc/loadavg)"
    echo "$kind $size load | $load" >>"$rows"
    q() {  # label, then the brisca arguments
        local label="$1"
        shift
        echo "$kind $size $label | $(time_it "$brisca" --db "$address" "$@")" >>"$rows"
        echo "  $kind $size $label: $(tail -n 1 "$rows" | cut -d'|' -f2)" >&2
    }
    q history --history
    q last1000csv --history --last 1000 --format csv
    q failuresmonth --history --failures --since "$month"
    q yield --yield --since "$year"
    q yieldjson --yield --since "$year" --format json
    q show --show "$id"
    q board --board "$serial"
    q warnings --warnings
    q bits --bits --since "$year"
    q exportcsv --history --since "$year" --format csv
    q exportjson --history --since "$year" --format json
    echo "$kind $size window | $(time_window "$address")" >>"$rows"
    echo "  $kind $size window: $(tail -n 1 "$rows" | cut -d'|' -f2)" >&2
    # Adds runs: with the window open, runs end one after another as at the station.
    echo "$kind $size runends | $(timeout "${LIMIT:-300}" "$probe" "$address" --run-ends "$run_ends" 2>/dev/null |
        awk '{ v[$1] = $2 " " $3 } END { print v["run_end_ms"], v["run_shown_ms"], v["longest_pause_ms"] }')" >>"$rows"
    echo "  $kind $size runends: $(tail -n 1 "$rows" | cut -d'|' -f2)" >&2
    local runs bytes free
    runs="$(sql "SELECT COUNT(*) FROM runs")"
    if [ "$kind" = sqlite ]; then
        bytes="$(store_bytes_sqlite "$address")"
        free=$(($(sql "PRAGMA freelist_count") * $(sql "PRAGMA page_size")))
    else
        bytes="$(store_bytes_pg "s$size")"
        free=0
    fi
    echo "$kind $size bytes | $bytes $free $runs" >>"$rows"
    # Last, as it adds runs to the store: one record written at a time at this size, and on a
    # fresh empty store of the same kind, in turn three times, as the machine's speed drifts
    # from one process to the next; the median of each.
    local i empty
    : >"$work/writes-store"
    : >"$work/writes-empty"
    for i in 1 2 3; do
        if [ "$kind" = sqlite ]; then
            empty="$work/empty-$size-$i.sqlite"
        else
            sql_pg postgres "CREATE DATABASE e${size}_$i" >/dev/null
            empty="${base/\/postgres\?//e${size}_$i?}"
        fi
        "$builder" --seeds "$seeds" --db "$empty" --measure-writes "$writes" --seed "$i" >>"$work/writes-empty"
        "$builder" --seeds "$seeds" --db "$address" --measure-writes "$writes" --seed "$i" >>"$work/writes-store"
    done
    echo "$kind $size write | $(sort -g "$work/writes-store" | sed -n 2p)" >>"$rows"
    echo "$kind $size write0 | $(sort -g "$work/writes-empty" | sed -n 2p)" >>"$rows"
    echo "  $kind $size write, empty: $(fig "$kind $size write") | $(fig "$kind $size write0")" >&2
}

# The figure of one row, or "-".
fig() { awk -F' [|] ' -v k="$1" '$1 == k { print $2; found = 1 } END { if (!found) print "-" }' "$rows" | tail -n 1; }

seeds="$(make_seeds)"
echo "seeds in $seeds" >&2

for size in $sizes; do
    store="$stores/sqlite-$size.sqlite"
    if [ ! -f "$stores/sqlite-$size.built" ]; then
        rm -f "$store" "$store-wal" "$store-shm"
        echo "building $size runs on SQLite" >&2
        load="$(cut -d' ' -f1-3 /proc/loadavg)"
        "$builder" --seeds "$seeds" --db "$store" --runs "$size" >"$work/built"
        echo "$(head -n 1 "$work/built") (load $load)" >"$stores/sqlite-$size.built"
        cp "$work/built" "$stores/sqlite-$size.mix"
    fi
    echo "sqlite $size built | $(cat "$stores/sqlite-$size.built")" >>"$rows"
    echo "measuring SQLite $size" >&2
    measure sqlite "$size" "$store"
    # The cached store back to its size: the runs the write measurement added go.
    python3 -c 'import sqlite3, sys; db = sqlite3.connect(sys.argv[1]); db.execute("PRAGMA foreign_keys=ON")
for table in ("runs", "boards"):
    db.execute("DELETE FROM %s WHERE serial LIKE '"'"'W%%'"'"' OR serial LIKE '"'"'E%%'"'"'" % table)
db.commit()' "$store"
done

pg_note="not measured"
if [ -n "$pg_sizes" ]; then
    "$root/tests/pgcluster.sh" start "$pg_state" >/dev/null
    if grep -q '^address=' "$pg_state"; then
        pg_note="measured"
        base="$(sed -n 's/^address=//p' "$pg_state")"
        for size in $pg_sizes; do
            sql_pg postgres "CREATE DATABASE s$size" >/dev/null
            address="${base/\/postgres\?//s$size?}"
            echo "building $size runs on PostgreSQL" >&2
            load="$(cut -d' ' -f1-3 /proc/loadavg)"
            "$builder" --seeds "$seeds" --db "$address" --runs "$size" >"$work/built"
            echo "postgresql $size built | $(head -n 1 "$work/built") (load $load)" >>"$rows"
            echo "measuring PostgreSQL $size" >&2
            measure postgresql "$size" "$address"
        done
    else
        pg_note="skipped: $(sed -n 's/^skip=//p' "$pg_state")"
    fi
fi

time_cell() { fig "$1" | awk -v r="$repeats" -v mb="${MAX_MB:-4096}" '$1 == "-" { print "-"; next }
    $1 == "failed" { printf "failed after %s s (over %s MB or %s s)\n", $3, mb, "'"${LIMIT:-300}"'"; next }
    { printf "%s s, %s MB%s\n", $1, $2, ($3 < r) ? " (" $3 ($3 == 1 ? " run)" : " runs)") : "" }'; }
table() {  # kind sizes
    local kind="$1"
    shift
    local header="| command |" rule="|---|"
    for size in "$@"; do header="$header $size runs |"; rule="$rule---|"; done
    echo "$header"
    echo "$rule"
    line() {
        local text="| $1 |"
        for size in "${@:3}"; do text="$text $(time_cell "$kind $size $2") |"; done
        echo "$text"
    }
    line '`--history` (latest 20)' history "$@"
    line '`--history --last 1000 --format csv`' last1000csv "$@"
    line '`--history --failures --since` (a month)' failuresmonth "$@"
    line '`--yield --since` (a year)' yield "$@"
    line '`--yield --since` (a year) `--format json`' yieldjson "$@"
    line '`--show ID` (the latest)' show "$@"
    line '`--board SN` (a board of three runs)' board "$@"
    line '`--warnings` (latest 20)' warnings "$@"
    line '`--bits --since` (a year)' bits "$@"
    line 'a year'"'"'s export, `--history --since` csv' exportcsv "$@"
    line 'a year'"'"'s export, `--history --since` json' exportjson "$@"
    local text="| History window opened, refresh shown (median ms, peak MB) |"
    for size in "$@"; do text="$text $(fig "$kind $size window" | awk '$1 == "-" { print "-"; next } { printf "%s ms, %s MB\n", $1, $2 }') |"; done
    echo "$text"
    text="| a run's end with the window open: the thread held, the run shown (median ms, 90th percentile) |"
    for size in "$@"; do text="$text $(fig "$kind $size runends" | awk 'NF < 5 { print "-"; next } { printf "%s ms, %s ms; %s ms, %s ms\n", $1, $2, $3, $4 }') |"; done
    echo "$text"
    text="| the window's longest pause meanwhile (ms) |"
    for size in "$@"; do text="$text $(fig "$kind $size runends" | awk 'NF < 5 { print "-"; next } { print $5 }') |"; done
    echo "$text"
    text="| one record written (median ms, 90th percentile) |"
    for size in "$@"; do text="$text $(fig "$kind $size write" | awk '$1 == "-" { print "-"; next } { printf "%s ms, %s ms\n", $1, $2 }') |"; done
    echo "$text"
    text="| the same on an empty store |"
    for size in "$@"; do text="$text $(fig "$kind $size write0" | awk '$1 == "-" { print "-"; next } { printf "%s ms, %s ms\n", $1, $2 }') |"; done
    echo "$text"
    text="| store per run (bytes; free pages in it) |"
    for size in "$@"; do text="$text $(fig "$kind $size bytes" | awk '$1 == "-" { print "-"; next } { printf "%.0f (%.0f)\n", $1 / $3, $2 / $3 }') |"; done
    echo "$text"
    if [ "$kind" = sqlite ]; then
        text="| of which logs, of which raw data (bytes per run) |"
        for size in "$@"; do text="$text $(python3 -c 'import sqlite3, sys
db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
log, raw = db.execute("SELECT SUM(LENGTH(log)), SUM(LENGTH(raw_data)) FROM run_logs").fetchone()
runs = db.execute("SELECT COUNT(*) FROM runs").fetchone()[0]
print("%.0f, %.0f" % (log / runs, (raw or 0) / runs))' "$stores/sqlite-$size.sqlite" 2>/dev/null || echo -) |"; done
        echo "$text"
    fi
    text="| load average when measured |"
    for size in "$@"; do text="$text $(fig "$kind $size load") |"; done
    echo "$text"
    text="| store built |"
    for size in "$@"; do text="$text $(fig "$kind $size built" | sed 's/^built [0-9]* runs in //') |"; done
    echo "$text"
}

section="$work/section"
{
    echo "<!-- store-at-scale:begin -->"
    echo "## Store at scale"
    echo
    echo "Written by \`bench/storebench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'); do not edit by hand."
    echo
    echo "Stores of genuine records (\`bench/storebuilder.cpp\`): seed runs made by the station itself"
    echo "(\`brisca --run\`, instant timing) on the simulator's good pair, a FIFO mismatch, static bits"
    echo "stuck (9 bits), stream bits stuck (4), a board unplugged in the first slow pass, an older board"
    echo "and single fast tests, each read back whole and saved again through the store's own write path"
    echo "with an identity, a time (spread over the 365 days up to the build), one of 10 hosts and a"
    echo "serial of its own. The mix, as drawn: 1 % single tests and 2 % full runs without a serial,"
    echo "1 % older boards, the rest boards with a serial: 90 % pass at their first run (4 % of those"
    echo "with a FIFO warning); of the failures 70 % static bits, 20 % stream bits, 10 % unplugged; a"
    echo "failed board is tested again 85 % of the time (up to 4 runs), and passes 80 % of its retests."
    echo "That is about 9 passes in 10 runs. The builder's own count for the largest SQLite store:"
    echo
    echo '```'
    cat "$stores/sqlite-${sizes##* }.mix" 2>/dev/null || echo "(not built)"
    echo '```'
    echo
    echo "Each command is the whole process (\`brisca --db STORE ...\`, output thrown away), the median"
    echo "of $repeats runs, and the peak resident memory of the largest; the stores are read warm. A"
    echo "command slower than ${SLOW:-20} s is run once. The window's opening is \`bench/windowprobe.cpp\`:"
    echo "from the History window's construction, as the station opens it (made, refreshed, shown),"
    echo "offscreen, until it signals a refresh shown whole (the count, the first page, the chart and the"
    echo "bits). A run's end is the same window, open, seeing $run_ends runs end one after another as at"
    echo "the station: a copy of the store's latest run saved on the window's thread, then the window"
    echo "asked to refresh; the thread held is the save and the ask, the run shown is until the window"
    echo "has shown the new run at the top, and the longest pause is the longest the window's thread"
    echo "went without handling an event (a 1 ms timer) while they ended. One record written is the store's own Save of one"
    echo "passing seed run, $writes in a row after the store's latest run, each in its own transaction,"
    echo "as a station writes, against the same on a fresh empty store of the same kind: the two in turn"
    echo "three times, each figure the median of the three. The store per run is the SQLite file after"
    echo "a WAL checkpoint (free pages included, their share in brackets), or the PostgreSQL tables with"
    echo "their indexes and TOAST, divided by the runs. Machine: $(nproc) processors, shared with other"
    echo "builds: the load average is given with each store, and with each build (runs in batches of"
    echo "1000, each batch one transaction of the store's SaveAll). The store per run counts everything:"
    echo "the runs, their sections, indexes and logs, and the raw data that a run failing in the fast"
    echo "tests keeps (xz-compressed as the store keeps it, on 3 % of the runs); the SQLite row below it"
    echo "splits out the logs and the raw data as stored."
    echo
    echo "### SQLite"
    echo
    # shellcheck disable=SC2086
    table sqlite $sizes
    echo
    echo "### PostgreSQL"
    echo
    if [ "$pg_note" = measured ]; then
        # shellcheck disable=SC2086
        table postgresql $pg_sizes
    else
        echo "PostgreSQL $pg_note."
    fi
    echo "<!-- store-at-scale:end -->"
} >"$section"
bench/storesection.sh "$out" "$section"
echo "wrote $out" >&2
