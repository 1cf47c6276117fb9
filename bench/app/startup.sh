#!/usr/bin/env bash
# Runs the start-up benchmark under a virtual display, a private session bus and a key store of
# its own. Usage: bench/app/startup.sh [build folder]   (a plain build, not a sanitized one; the
# sanitized build runs it once as the Bench.startup_bench test)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${1:-$root/build}
scratch=$(mktemp -d)
xvfb=""
cleanup() {
    if [ -n "$xvfb" ]; then
        kill "$xvfb" 2>/dev/null || true
        wait "$xvfb" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
# A display of its own: the server picks a free number and writes it once it is ready.
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$scratch/display" 2>"$scratch/xvfb.log" &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    kill -0 "$xvfb" 2>/dev/null || { cat "$scratch/xvfb.log" >&2; exit 1; }
    sleep 0.1
done
export DISPLAY=:$(head -n 1 "$scratch/display") QT_QPA_PLATFORM=xcb
mkdir -p "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export XDG_DATA_HOME=$scratch/data XDG_RUNTIME_DIR=$scratch/runtime
dbus-run-session -- bash -c '
    printf "bench" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    exec "$0"
' "$build/bench/app/startup_bench"
