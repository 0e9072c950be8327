#!/usr/bin/env bash
# Builds the Debian package build/default/package/brisca_VERSION_amd64.deb from the default build,
# and fails when lintian reports an error in it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/install-packages.sh

# The manual page comes from the built program's --help; CPack asks dpkg-shlibdeps (dpkg-dev),
# which needs file, for the runtime dependencies.
packages=(help2man dpkg-dev file lintian)
install_packages "${packages[@]}"

# Configured afresh, so that the manual page's rule exists once help2man does.
cmake --preset default >/dev/null
cmake --build --preset default
rm -f build/default/package/brisca_*.deb
cpack --preset default
deb="$(ls build/default/package/brisca_*.deb)"
# Errors fail; warnings are shown.
lintian --fail-on error "$deb"
echo "$deb"
