#!/usr/bin/env bash
# Fuzzes the scenario parser for $1 seconds (default 60), seeded with the built-in scenarios and
# with every input kept in fuzz/corpus. An input that crashes or hangs the parser fails the run;
# copy it into fuzz/corpus so that the tests replay it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
scripts/setup.sh fuzz
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p build/fuzz/artifacts
build/fuzz/fuzz/scenario_fuzzer -max_total_time="$seconds" -timeout=5 -max_len=4096 \
    -artifact_prefix=build/fuzz/artifacts/ -print_final_stats=1 \
    "$work" fuzz/corpus sim/scenarios
