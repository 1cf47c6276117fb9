#!/usr/bin/env bash
# Runs a command under its own virtual display. Xvfb picks a free display number itself and names
# it once it accepts connections, so end-to-end tests started side by side never share or race for
# one (xvfb-run -a can hand two runs the same number under load).
# Usage: xdisplay.sh <command> [arguments...]
set -euo pipefail
fifo=$(mktemp -u)
mkfifo "$fifo"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp -noreset 3>"$fifo" >/dev/null 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true; wait "$server" 2>/dev/null || true; rm -f "$fifo"' EXIT
read -r -t 60 number <"$fifo" || { echo "FAILED: the virtual display did not start" >&2; exit 1; }
export DISPLAY=:$number
status=0
"$@" || status=$?
exit "$status"
