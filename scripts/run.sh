#!/usr/bin/env bash
# Sets everything up and starts the station on the simulated board pair.
# TOLVEX_SIM picks a scenario: a built-in name (default good-pair) or a scenario file.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "No display found: run this from a desktop session, or under Xvfb with 'xvfb-run -a scripts/run.sh'." >&2
    exit 1
fi
export TOLVEX_SIM="${TOLVEX_SIM:-good-pair}"
# Root and bare Xvfb sessions have no runtime folder of their own: one lent for this session
# goes when the station ends, however it ends.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR="$(mktemp -d)"
    export XDG_RUNTIME_DIR
    trap 'rm -rf "$XDG_RUNTIME_DIR"' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
fi
status=0
build/default/brisca || status=$?
exit "$status"
