#!/usr/bin/env bash
# Sets everything up and runs every test (preset "default", or $1: asan, tsan).
# In a sanitizer build any report fails the test that caused it.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"
scripts/setup.sh "$preset"
source scripts/testenv.sh
ctest --preset "$preset"
