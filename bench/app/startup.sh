#!/usr/bin/env bash
# Runs the start-up benchmark under a virtual display, a private session bus and a key store of
# its own. Usage: bench/app/startup.sh [build folder]   (a plain build, not a sanitized one)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash -c '
    export XDG_DATA_HOME=$(mktemp -d)
    trap "rm -rf \"$XDG_DATA_HOME\"" EXIT
    printf "bench" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    "$0"
' "$build/bench/app/startup_bench"
