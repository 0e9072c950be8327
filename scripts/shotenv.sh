# Sourced by the screenshot scripts: the build they photograph, and a scratch folder for the
# station's own data that goes when the script ends.
build=build/default
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export XDG_DATA_HOME="$work/data" XDG_RUNTIME_DIR="$work"
# Not the PC's station lock: a station may be running beside the script.
export BRISCA_STATION_LOCK="$work/station.lock"
