#!/usr/bin/env bash
# Ten stations at once on one store: ten headless `brisca --run --repeat RUNS` processes, each its
# own serial and clock, on one SQLite file and then on one PostgreSQL database (tests/pgcluster.sh),
# against one station alone doing the same runs. Checks that every run printed is stored exactly
# once and that no output says a run was not saved, and writes the figures into docs/performance.md
# between the "ten-stations" marker comments.
#   bench/tenstations.sh [RUNS] [STATIONS]      defaults 30 and 10
set -uo pipefail
runs="${1:-30}"
stations="${2:-10}"
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
cmake --build --preset default --target brisca >/dev/null || exit 1
brisca="$root/build/default/brisca"
work="$(mktemp -d /tmp/brisca-tenstations.XXXXXX)"
# KEEP=1 keeps the stations' outputs (the folder is named at the end).
trap '"$root/tests/pgcluster.sh" stop "$work/pg.state" >/dev/null 2>&1; if [ -n "${KEEP:-}" ]; then echo "outputs in $work" >&2; else rm -rf "$work"; fi' EXIT
printf 'timing instant\nboard 0 reference pid=800F\nboard 1 test pid=800C\n' >"$work/bench.txt"
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM BRISCA_DB
export TOLVEX_SIM="$work/bench.txt" XDG_DATA_HOME="$work/data"
status=0
rows=()

now() { date +%s.%N; }

# Runs COUNT stations on ADDRESS at once; prints the wall seconds. Outputs in $work/NAME.*.
stations_on() {  # name count address
    local name="$1" count="$2" address="$3" pids=() start
    start="$(now)"
    for ((i = 0; i < count; i++)); do
        # Simulated stations side by side on one PC: each holds a lock of its own.
        "$brisca" --run --repeat "$runs" --wait 5 --clock "$((i + 1))" --serial "S$name$i" --db "$address" \
            --station-lock "$work/$name.lock.$i" \
            >"$work/$name.out.$i" 2>"$work/$name.err.$i" &
        pids+=($!)
    done
    for pid in "${pids[@]}"; do wait "$pid"; done
    awk -v a="$start" -v b="$(now)" 'BEGIN { printf "%.1f\n", b - a }'
}

count_sqlite() {
    python3 -c 'import sqlite3, sys; print(*sqlite3.connect(sys.argv[1]).execute(
        "SELECT COUNT(*), COUNT(DISTINCT run_uuid) FROM runs").fetchone())' "$1"
}
count_postgresql() {
    PGPASSWORD="$(sed -n 's/^password=//p' "$work/pg.state")" "$(sed -n 's/^bin=//p' "$work/pg.state")/psql" \
        -h "$(sed -n 's/^dir=//p' "$work/pg.state")" -p "$(sed -n 's/^port=//p' "$work/pg.state")" -U station -d "$1" -Atq -F ' ' \
        -c "SELECT COUNT(*), COUNT(DISTINCT run_uuid) FROM runs"
}

check() {  # kind store-for-count name
    local kind="$1" store="$2" name="$3" printed stored uuids unsaved
    printed=$(cat "$work/$name".out.* | grep -c '^Run recorded as ')
    unsaved=$(cat "$work/$name".out.* "$work/$name".err.* | grep -ci 'not saved\|kept in\|unsaved\|fallback')
    read -r stored uuids < <(count_"$kind" "$store")
    echo "$printed $stored $uuids $unsaved"
}

run_kind() {  # kind alone-address alone-count ten-address ten-count
    local kind="$1" load alone ten a t
    load="$(cut -d' ' -f1-3 /proc/loadavg)"
    alone="$(stations_on "$kind-alone" 1 "$2")"
    ten="$(stations_on "$kind-ten" "$stations" "$4")"
    read -r -a a < <(check "$kind" "$3" "$kind-alone")
    read -r -a t < <(check "$kind" "$5" "$kind-ten")
    local expected=$((runs * stations))
    local verdict=ok
    if ((t[0] != expected || t[1] != expected || t[2] != expected || t[3] != 0 || a[0] != runs || a[1] != runs || a[3] != 0)); then
        verdict=FAILED
        status=1
    fi
    echo "$kind: alone ${alone} s (${a[0]} printed, ${a[1]} stored); $stations at once ${ten} s (${t[0]} printed, ${t[1]} stored, ${t[2]} distinct ids, ${t[3]} not-saved lines): $verdict" >&2
    rows+=("| $kind | $alone | $ten | $(awk -v a="$alone" -v t="$ten" 'BEGIN { printf "%.1f", t / a }') | ${t[0]} | ${t[1]} | ${t[2]} | ${t[3]} | $verdict | $load |")
}

run_kind sqlite "$work/alone.sqlite" "$work/alone.sqlite" "$work/ten.sqlite" "$work/ten.sqlite"
"$root/tests/pgcluster.sh" start "$work/pg.state" >/dev/null
pg_note=""
if grep -q '^address=' "$work/pg.state"; then
    base="$(sed -n 's/^address=//p' "$work/pg.state")"
    for db in alone ten; do
        PGPASSWORD="$(sed -n 's/^password=//p' "$work/pg.state")" "$(sed -n 's/^bin=//p' "$work/pg.state")/psql" \
            -h "$(sed -n 's/^dir=//p' "$work/pg.state")" -p "$(sed -n 's/^port=//p' "$work/pg.state")" -U station -d postgres -Atq -c "CREATE DATABASE $db" >/dev/null
    done
    run_kind postgresql "${base/\/postgres\?//alone?}" alone "${base/\/postgres\?//ten?}" ten
else
    pg_note="PostgreSQL skipped: $(sed -n 's/^skip=//p' "$work/pg.state")."
fi

section="$work/section"
{
    echo "<!-- ten-stations:begin -->"
    echo "## Ten stations at once"
    echo
    echo "Written by \`bench/tenstations.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'); do not edit by hand."
    echo
    echo "$stations headless stations (\`brisca --run --repeat $runs\`, the simulated good pair with instant"
    echo "timing, each its own serial and clock) started together on one store, against one station"
    echo "alone doing the same $runs runs on a store of its own. Runs printed are the \"Run recorded as\""
    echo "lines of all outputs; stored are the store's rows and their distinct run identities; not-saved"
    echo "lines count any output line that mentions a record not saved, kept or waiting in a fallback"
    echo "file. Wall times in seconds. A run that was not saved at once waits in the fallback file and is"
    echo "moved in by a later run: it is stored in the end, but the check fails, as a station that says"
    echo "\"Result not saved\" for it is not what ten stations may show."
    echo
    echo "| store | one station alone (s) | $stations at once (s) | ratio | runs printed | stored | distinct ids | not-saved lines | check | load average |"
    echo "|---|---|---|---|---|---|---|---|---|---|"
    printf '%s\n' "${rows[@]}"
    [ -n "$pg_note" ] && { echo; echo "$pg_note"; }
    echo "<!-- ten-stations:end -->"
} >"$section"
bench/storesection.sh docs/performance.md "$section"
echo "wrote docs/performance.md" >&2
exit $status
