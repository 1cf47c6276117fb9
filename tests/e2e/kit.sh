# Helpers of the end-to-end scripts, sourced under the virtual display. The sourcing script sets
# $here (this folder), $shots (where screenshots go) and $logs (the run's logs and grabs).

fail() {
    echo "FAILED: $1" >&2
    for log in "$logs"/*.log; do echo "--- $log" >&2; cat "$log" >&2; done
    exit 1
}
# Checks a condition (a command) every 0.1 s for up to 60 s.
await() {
    for _ in $(seq 600); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}
# Waits up to 60 s for a line in a log.
await_line() { await grep -qF -- "$2" "$1" 2>/dev/null; }
window_of() {
    timeout 60 xdotool search --sync --onlyvisible --pid "$1" --name '^Vantry$' | head -n 1
}
# Grabs the whole screen until the grab passes a check (a command given the grab's file), for
# up to 60 s, and keeps the last grab as <name>.png (and <name>.ppm among the logs); fails when no
# grab passed.
shoot_when() {
    local name=$1 grab=$logs/$1.ppm end=$((SECONDS + 60))
    shift
    while [ "$SECONDS" -lt "$end" ]; do
        xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$grab" 2>/dev/null
        if "$@" "$grab"; then
            pnmtopng <"$grab" >"$shots/$name.png"
            return 0
        fi
        sleep 0.1
    done
    pnmtopng <"$grab" >"$shots/$name.png"
    return 1
}
# A window is drawn: not a black or blank frame.
drawn() { perl "$here/screen.pl" drawn "$1"; }
stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}

# Outside the display: starts the stand-in with the given Google client id, its certificate in
# $scratch/standin.pem and its log in $scratch/logs/standin.log; sets $standin (its process) and
# $address (where it listens).
start_standin() {
    local exe=$1 client_id=$2
    "$exe" --certificate-out "$scratch/standin.pem" --google-client-id "$client_id" \
        >"$scratch/logs/standin.log" 2>&1 &
    standin=$!
    for _ in $(seq 100); do
        [ -s "$scratch/logs/standin.log" ] && break
        kill -0 "$standin" 2>/dev/null || { cat "$scratch/logs/standin.log" >&2; exit 1; }
        sleep 0.1
    done
    address=$(head -n 1 "$scratch/logs/standin.log")
}
