#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL cluster on a local socket for the records tests.
#   pgcluster.sh start STATE   writes "address=..." and "dir=..." to STATE, or "skip=why"
#   pgcluster.sh stop STATE    stops the cluster and removes its folder
# Where Debian's postgresql package is missing, STATE says so and the tests skip themselves.
set -uo pipefail
action="$1"
state="$2"
password="station-test-Pw-7"
port_base=20000
port_range=20000
port_attempts=5

stop_cluster() {
    [ -f "$state" ] || return 0
    dir="$(sed -n 's/^dir=//p' "$state")"
    bin="$(sed -n 's/^bin=//p' "$state")"
    runas="$(sed -n 's/^runas=//p' "$state")"
    if [ -n "$dir" ] && [ -d "$dir" ]; then
        $runas "$bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1
        rm -rf "$dir"
    fi
    rm -f "$state"
}

skip() {
    echo "skip=$1" >"$state"
    echo "PostgreSQL tests will be skipped: $1"
    exit 0
}

case "$action" in
stop)
    stop_cluster
    exit 0
    ;;
start)
    stop_cluster
    bin="$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)"
    [ -n "$bin" ] && [ -x "$bin/initdb" ] || skip "Debian's postgresql package is not installed (scripts/setup.sh installs it)"
    runas=""
    dir="$(mktemp -d /tmp/brisca-pg.XXXXXX)"
    chmod 755 "$dir"
    # The server refuses to run as root; the package's own user runs it instead.
    if [ "$(id -u)" -eq 0 ]; then
        id postgres >/dev/null 2>&1 || skip "running as root and there is no postgres user"
        chown postgres "$dir"
        runas="runuser -u postgres --"
    fi
    printf '%s\n' "$password" >"$dir/pwfile"
    chmod 644 "$dir/pwfile"
    if ! $runas "$bin/initdb" -D "$dir/data" -U station --pwfile="$dir/pwfile" --auth=scram-sha-256 \
        -E UTF8 --no-sync >"$dir/initdb.log" 2>&1; then
        reason="initdb failed: $(tail -n 1 "$dir/initdb.log")"
        rm -rf "$dir"
        skip "$reason"
    fi
    # Also on the loopback interface, without SSL, for the tests of how a server is reached; on a
    # port of its own, as other clusters may run on this machine.
    started=""
    for attempt in $(seq "$port_attempts"); do
        port=$((port_base + RANDOM % port_range))
        (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && continue
        if $runas "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
            -o "-k $dir -c listen_addresses=127.0.0.1 -p $port -c ssl=off -c fsync=off -c synchronous_commit=off" \
            start >/dev/null; then
            started=yes
            break
        fi
    done
    if [ -z "$started" ]; then
        reason="the server did not start: $(tail -n 1 "$dir/server.log")"
        rm -rf "$dir"
        skip "$reason"
    fi
    {
        echo "address=postgresql://station:$password@/postgres?host=$dir&port=$port"
        echo "password=$password"
        echo "port=$port"
        echo "dir=$dir"
        echo "bin=$bin"
        echo "runas=$runas"
    } >"$state"
    echo "PostgreSQL test cluster on socket folder $dir"
    ;;
*)
    echo "usage: $0 start|stop STATE" >&2
    exit 2
    ;;
esac
