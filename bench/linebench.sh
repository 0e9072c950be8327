#!/usr/bin/env bash
# The line at a glance under load: a SQLite store of RUNS genuine runs (bench/storebuilder.cpp) and
# STATIONS stations' live rows, `brisca --stations` timed as a process, and `brisca --serve`
# answering SCREENS browsers that poll as the page does, every two seconds, while an engineer asks
# every API path in turn, each time a question nobody asked before, for SECONDS seconds. Writes
# the figures into docs/performance.md between the "line-at-a-glance" marker comments
# (bench/performance.sh keeps that section).
#   bench/linebench.sh                          # 100 k runs, 10 stations, 20 screens, 20 s
#   RUNS=1000000 bench/linebench.sh             # a line's year (the store takes long to build)
# Stores are kept in CACHE, keyed by size and by the store's code (records/), and reused.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
runs="${RUNS:-100000}"
stations="${STATIONS:-10}"
pollers="${SCREENS:-20}"
seconds="${SECONDS_EACH:-20}"
repeats="${REPEATS:-5}"
cache="${CACHE:-/tmp/brisca-linebench}"
out=docs/performance.md

cmake --build --preset default --target brisca store_builder station_bench >/dev/null
brisca="$root/build/default/brisca"
builder="$root/build/default/bench/store_builder"
bench="$root/build/default/bench/station_bench"
key="$(git rev-parse HEAD:records 2>/dev/null || echo unversioned)"
if [ -n "$(git status --porcelain -- records bench/storebuilder.cpp 2>/dev/null)" ]; then key="$key-dirty"; fi
mkdir -p "$cache/$key"
store="$cache/$key/runs-$runs.sqlite"
work="$(mktemp -d /tmp/brisca-linebench-run.XXXXXX)"
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; rm -rf "$work"' EXIT
unset DISPLAY WAYLAND_DISPLAY BRISCA_DB BRISCA_WEB_TOKEN
export BRISCA_STATION_LOCK="$work/station.lock"
export QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work/runtime"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
pair=$'timing instant\nboard 0 reference pid=800F\nboard 1 test pid=800C'

# Seed runs made by the station itself, one store for each kind the builder draws from.
seed() {  # class repeat scenario-text [brisca options]
    local class="$1" repeat="$2" text="$3"
    shift 3
    printf '%s\n' "$text" >"$work/scenario.txt"
    TOLVEX_SIM="$work/scenario.txt" "$brisca" --run --quiet --repeat "$repeat" --wait 0 \
        --db "$work/seeds/$class.sqlite" "$@" >/dev/null 2>&1 || true
}
if [ ! -f "$store" ]; then
    mkdir -p "$work/seeds"
    seed pass 10 "$pair"
    seed fifo 3 $'timing instant\nboard 0 reference pid=800F\nboard 1 test pid=800C fifo=129536'
    for bit in 0 9 22; do seed static 2 "$pair"$'\n'"stuck 1 $bit low"; done
    for bit in 1 12; do seed stream 2 "$pair"$'\n'"stream-stuck 0 $bit high"; done
    seed unplug 1 "$pair"$'\n'"unplug 1 DIO_ReadAll 160"
    seed old 2 $'timing instant\nboard 0 reference pid=800F\nboard 1 test pid=800C old'
    seed single 2 "$pair" --single 0
    echo "building a store of $runs runs" >&2
    "$builder" --seeds "$work/seeds" --db "$work/store.sqlite" --runs "$runs" >&2
    mv "$work/store.sqlite" "$store"
fi
cp "$store" "$work/line.sqlite"
db="$work/line.sqlite"
# Each station writes its row as a run of its own ends.
for ((i = 1; i <= stations; i++)); do
    printf '%s\n' "$pair" >"$work/scenario.txt"
    TOLVEX_SIM="$work/scenario.txt" BRISCA_STATION="$(printf 'station-%02d' "$i")" \
        "$brisca" --run --quiet --wait 0 --db "$db" >/dev/null 2>&1 || true
done

# Median of REPEATS whole processes of `brisca --stations`, in ms.
stations_samples=()
for ((i = 0; i < repeats; i++)); do
    start="$(date +%s%N)"
    "$brisca" --stations --format json --db "$db" >/dev/null
    stations_samples+=("$(( ($(date +%s%N) - start) / 1000000 ))")
done
stations_ms="$(printf '%s\n' "${stations_samples[@]}" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }')"

# What the live state costs a run: the window's thread samples it four times a second.
"$bench" --benchmark_filter=LiveStateSample --benchmark_repetitions="$repeats" --benchmark_report_aggregates_only=true \
    --benchmark_format=csv 2>/dev/null >"$work/sample.csv"
sample_us() { awk -F, -v name="\"BM_LiveStateSample/$1_median\"" '$1 == name { printf "%.2f", $4 }' "$work/sample.csv"; }
unchanged_us="$(sample_us 0)"
changed_us="$(sample_us 1)"

"$brisca" --serve --listen 127.0.0.1:0 --db "$db" >"$work/serve.log" 2>&1 &
server=$!
for ((i = 0; i < 100; i++)); do
    port="$(sed -n 's|.*http://127.0.0.1:\([0-9]*\)/.*|\1|p' "$work/serve.log")"
    [ -n "$port" ] && break
    sleep 0.1
done
[ -n "$port" ] || { echo "the server did not start: $(cat "$work/serve.log")" >&2; exit 1; }
# Boards and runs for the engineer's questions, spread over the year.
serials="$(python3 -c 'import sqlite3, sys; print(",".join(r[0] for r in sqlite3.connect(sys.argv[1]).execute("SELECT serial FROM runs WHERE attempt = 2 AND id % 97 = 0 LIMIT 200")))' "$db")"
ids="$(python3 -c 'import sqlite3, sys; n = sqlite3.connect(sys.argv[1]).execute("SELECT MAX(id) FROM runs").fetchone()[0]; print(",".join(str(1 + i * n // 200) for i in range(200)))' "$db")"
monday="$(date -u -d "$(( ($(date -u +%u) - 1) )) days ago" +%Y-%m-%d)"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
cat >"$work/polls.py" <<'EOF'
# BROWSERS wall screens, each asking what the page asks every two seconds (its two questions at
# once, on two connections), and one engineer asking every path in turn, each question one that
# no screen asked (another serial, another run), for SECONDS seconds.
import http.client, random, sys, threading, time
port, browsers, seconds = int(sys.argv[1]), int(sys.argv[2]), float(sys.argv[3])
polled, asked = sys.argv[4].split(","), [] if sys.argv[5] == "-" else sys.argv[5].split(",")
serials, ids = sys.argv[6].split(","), sys.argv[7].split(",")
PollSeconds = 2.0
times = {}
errors = []
lock = threading.Lock()
end = time.monotonic() + seconds

def get(connection, path, label):
    start = time.monotonic()
    connection.request("GET", path)
    response = connection.getresponse()
    response.read()
    took = (time.monotonic() - start) * 1000
    with lock:
        times.setdefault(label, []).append(took)
        if response.status != 200:
            errors.append((path, response.status))

def browser(index):
    connections = [http.client.HTTPConnection("127.0.0.1", port, timeout=30) for _ in polled]
    time.sleep(random.Random(index).uniform(0, PollSeconds))
    while time.monotonic() < end:
        started = time.monotonic()
        askers = [threading.Thread(target=get, args=(c, p, "screens: " + p)) for c, p in zip(connections, polled)]
        for asker in askers: asker.start()
        for asker in askers: asker.join()
        time.sleep(max(0.0, PollSeconds - (time.monotonic() - started)))

def engineer():
    if not asked:
        return
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    pick = random.Random(7)
    while time.monotonic() < end:
        for path in asked:
            label = path
            path = path.replace("SERIAL", pick.choice(serials)).replace("ID", pick.choice(ids))
            get(connection, path, label)

threads = [threading.Thread(target=browser, args=(i,)) for i in range(browsers)] + [threading.Thread(target=engineer)]
for thread in threads: thread.start()
for thread in threads: thread.join()
for label in sorted(times):
    values = sorted(times[label])
    pick = lambda q: values[min(len(values) - 1, int(q * len(values)))]
    print(f"{label}\t{len(values)}\t{pick(0.5):.1f}\t{pick(0.95):.1f}\t{values[-1]:.1f}")
print(f"errors\t{len(errors)}\t{errors[:3]}")
EOF
# The page in headless Chromium while the screens poll: its first contentful paint, and when
# every station's tile was on it (polled every 20 ms), in a fresh browser each time.
cat >"$work/paint.py" <<'EOF'
# Each browser a fresh Chromium: the page opened first as its first address ever, then in a new
# tab, as a wall screen's running browser opens it. For each: the first contentful paint, when
# the page's answer had come, and when every station's tile was on it (polled every 20 ms).
import json, os, sys, tempfile, time
sys.path.insert(0, sys.argv[1])
from browser_test import Browser
port, stations, repeats = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])

def load(browser):
    browser.open(f"http://127.0.0.1:{port}/")
    shown = None
    deadline = time.monotonic() + 30
    while shown is None and time.monotonic() < deadline:
        shown = browser.evaluate(f"document.querySelectorAll('.tile').length >= {stations} ? performance.now() : null")
        time.sleep(0.02)
    paint = json.loads(browser.evaluate("JSON.stringify(performance.getEntriesByName('first-contentful-paint').map(e => e.startTime))") or "[]")
    answered = browser.evaluate("performance.getEntriesByType('navigation')[0].responseEnd")
    return [paint[0] if paint else -1, answered if answered is not None else -1, shown if shown is not None else -1]

for _ in range(repeats):
    browser = Browser(tempfile.mkdtemp())
    try:
        figures = load(browser) + load(browser)
        print("\t".join(f"{value:.0f}" for value in figures))
    finally:
        browser.close()
EOF
python3 "$work/polls.py" "$port" "$pollers" "$seconds" "/api/stations,/api/yield?since=$monday" \
    "/,/api/stations,/api/yield?since=$monday,/api/history,/api/history?last=100,/api/boards/SERIAL,/api/runs/ID" \
    "$serials" "$ids" >"$work/polls"
# Then the page in Chromium while the screens poll. Apart from the figures above: a browser
# starting on the server's own two processors is no part of what the server costs.
python3 "$work/polls.py" "$port" "$pollers" 3600 "/api/stations,/api/yield?since=$monday" - - - >/dev/null &
pollers_pid=$!
python3 "$work/paint.py" "$root/tests" "$port" "$stations" 3 >"$work/paint" 2>"$work/paint.err" || true
kill "$pollers_pid" 2>/dev/null || true
wait "$pollers_pid" 2>/dev/null || true
median_of() { cut -f"$1" "$work/paint" | sort -g | awk '{ v[NR] = $1 } END { print (NR ? v[int((NR + 1) / 2)] : "-") }'; }
cold_paint_ms="$(median_of 1)"
cold_answer_ms="$(median_of 2)"
paint_ms="$(median_of 4)"
answer_ms="$(median_of 5)"
tiles_ms="$(median_of 6)"
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"
kill "$server"
wait "$server" 2>/dev/null || true
server=""

section="$work/section"
{
    echo "<!-- line-at-a-glance:begin -->"
    echo "## The line at a glance"
    echo
    echo "Written by \`bench/linebench.sh\` on $(date -u '+%Y-%m-%d %H:%M UTC'): a SQLite store of $runs runs"
    echo "(bench/storebuilder.cpp, ten stations over a year) and $stations stations' live rows. Load average"
    echo "$load_before before and $load_after after the polling and the browsers, on $(nproc) processors."
    echo
    echo "\`brisca --stations --format json\`, a whole process, median of $repeats: $stations_ms ms."
    echo
    echo "What the live state costs a run: the window's thread (or --run's) samples the station's state"
    echo "four times a second and hands it to the writer's thread, which alone talks to the store. One"
    echo "sample, CPU, median of $repeats (\`station_bench --benchmark_filter=LiveStateSample\`): $unchanged_us us when"
    echo "nothing changed, $changed_us us when the state changed and was handed over; at four a second,"
    echo "about a millionth of a run's time."
    echo
    echo "\`brisca --serve\` for $seconds s with $pollers wall screens polling as the page does (every two"
    echo "seconds its two questions at once, \"screens:\" below), while an engineer asks every path in turn,"
    echo "each board and run one that nobody asked before (\"/\" is the page itself). The store is read on two"
    echo "reader threads; an answer is kept a second, and a question being read is read once for all who ask:"
    echo
    echo "| question | answers | median (ms) | 95th percentile (ms) | slowest (ms) | target |"
    echo "|---|---|---|---|---|---|"
    awk -F'\t' '$1 != "errors" { printf "| `%s` | %s | %s | %s | %s | within 100 |\n", $1, $2, $3, $4, $5 }' "$work/polls"
    echo
    echo "Answers other than 200: $(awk -F'\t' '$1 == "errors" { print $2 }' "$work/polls")."
    echo
    echo "The page in headless Chromium at 1920x1080 while the $pollers screens poll (the engineer and the"
    echo "figures above stopped: a browser starting on the server's own $(nproc) processors is no part of what"
    echo "the server costs), median of 3 fresh browsers. Opened in a new tab of a running browser, as a"
    echo "wall screen opens it: first contentful paint $paint_ms ms (the page's answer in after $answer_ms ms), every"
    echo "station's tile on it $tiles_ms ms (target: within 1 s). As the first address a Chromium ever opens:"
    echo "first contentful paint $cold_paint_ms ms, of which the page's answer took $cold_answer_ms ms: the browser"
    echo "starting its own network service (the server answers \"/\" as the table above shows)."
    echo "<!-- line-at-a-glance:end -->"
} >"$section"
bench/storesection.sh "$out" "$section"
cat "$section"
echo "wrote $out" >&2
