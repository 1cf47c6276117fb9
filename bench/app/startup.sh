#!/usr/bin/env bash
# Runs the start-up benchmark under a virtual display, a private session bus and a key store of
# its own. Usage: bench/app/startup.sh [build folder [another build's vantry-desktop]]   (a plain
# build, not a sanitized one; the sanitized build runs it once as the Bench.startup_bench test)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/runtime QT_QPA_PLATFORM=xcb
bash "$root/tests/e2e/xdisplay.sh" dbus-run-session -- bash -c '
    printf "bench" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$@"
' bench "$build/bench/app/startup_bench" "${@:2}"
