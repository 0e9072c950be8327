#!/usr/bin/env bash
# Installs what the station needs from Debian's packages and builds it (preset "default", or $1).
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake ninja-build qt6-base-dev libqt6sql6-sqlite libqt6sql6-psql qt6-charts-dev libqt6opengl6-dev postgresql
          libgtest-dev libbenchmark-dev xvfb xauth fonts-dejavu-core poppler-utils
          libpq-dev zlib1g-dev
          qt6-httpserver-dev qt6-websockets-dev chromium python3)
preset="${1:-default}"
[ "$preset" != fuzz ] || packages+=(clang libclang-rt-14-dev)
missing=()
for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    # The setting goes after sudo, which would otherwise drop it from the environment.
    apt=(env DEBIAN_FRONTEND=noninteractive apt-get)
    [ "$(id -u)" -eq 0 ] || apt=(sudo DEBIAN_FRONTEND=noninteractive apt-get)
    "${apt[@]}" update
    "${apt[@]}" install -y --no-install-recommends "${missing[@]}"
fi

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset"
