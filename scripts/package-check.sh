#!/usr/bin/env bash
# Installs the package that scripts/package.sh built, tests the simulated pair with it as an
# ordinary user, removes it and checks that only the settings file is left, then purges it.
# Needs root (apt) and changes the machine: run it where a station may be installed.
set -euo pipefail
cd "$(dirname "$0")/.."
[ "$(id -u)" -eq 0 ] || { echo "package-check.sh installs a package: run it as root" >&2; exit 2; }
deb="$(ls "$PWD"/build/default/package/brisca_*.deb)"
user=brisca-check
settings=/etc/xdg/Brisca/station.conf
export DEBIAN_FRONTEND=noninteractive

cleanup() {
    apt-get purge -y -q brisca >/dev/null 2>&1 || true
    userdel -r "$user" >/dev/null 2>&1 || true
}
trap cleanup EXIT

apt-get install -y -q --no-install-recommends "$deb" >/dev/null
id "$user" >/dev/null 2>&1 || useradd -m "$user"
# A fresh login's environment: no build tree, no test settings.
out="$(su - "$user" -c 'brisca --run --quiet')"
echo "$out"
grep -q "PASS" <<<"$out"
installed="$(dpkg-deb -c "$deb" | awk '{print $6}' | sed 's|^\.||' | grep -v '/$')"
apt-get remove -y -q brisca >/dev/null
left=()
for file in $installed; do
    [ -e "$file" ] && left+=("$file")
done
for folder in /usr/lib/brisca /usr/share/doc/brisca; do
    [ -e "$folder" ] && left+=("$folder")
done
if [ "${left[*]}" != "$settings" ]; then
    echo "after apt remove, left: ${left[*]:-nothing} (expected only $settings)" >&2
    exit 1
fi
echo "installed, tested as $user, removed: only $settings is left"
