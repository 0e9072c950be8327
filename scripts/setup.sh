#!/usr/bin/env bash
# Installs what the station needs from Debian's packages and builds it (preset "default", or $1).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

packages=(g++ cmake ninja-build qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql qt6-charts-dev libqt6opengl6-dev postgresql
          libgtest-dev libbenchmark-dev xvfb xauth fonts-dejavu-core poppler-utils
          libpq-dev zlib1g-dev liblzma-dev help2man
          qt6-httpserver-dev qt6-websockets-dev chromium python3 strace)
preset="${1:-default}"
[ "$preset" != fuzz ] || packages+=(clang libclang-rt-14-dev)
install_packages "${packages[@]}"

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
