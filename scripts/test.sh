#!/usr/bin/env bash
# Sets everything up and runs every test (preset "default", or $1: asan, tsan).
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/setup.sh "$preset"
QT_QPA_PLATFORM=offscreen ctest --preset "$preset"
