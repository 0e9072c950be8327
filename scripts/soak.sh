#!/usr/bin/env bash
# Soaks the station: $2 runs (default 300) in one window, each on a bench drawn at random, in the
# build of preset $1 (default, asan or tsan). Station time runs $3 times fast (default 50), so
# that lock-ups end quickly. Fails on a wrong verdict, a hang, a crash or a sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
runs="${2:-300}"
scale="${3:-50}"
scripts/setup.sh "$preset"
source scripts/testenv.sh
build/"$preset"/tools/station_soak --runs "$runs" --seed "${SOAK_SEED:-1}" --time-scale "$scale"
