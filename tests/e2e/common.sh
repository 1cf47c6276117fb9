# Shared steps of the end-to-end scripts: the run's private profile and stand-in server outside
# the virtual display, and the waits and screen grabs inside it. Sourced, never run.

# Outside: a private profile under $scratch, the stand-in started with the given extra arguments;
# sets $scratch, $standin (its pid) and $address. The caller's EXIT trap runs standin_cleanup.
standin_start() {
    local standin_exe=$1
    shift
    scratch=$(mktemp -d)
    standin=""
    mkdir -p "$scratch"/{config,data,cache,state,runtime,vantry-home,logs}
    chmod 700 "$scratch/runtime"
    export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache \
        XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/runtime VANTRY_HOME=$scratch/vantry-home
    client_id=e2e-test.apps.googleusercontent.com
    "$standin_exe" --certificate-out "$scratch/standin.pem" --google-client-id "$client_id" "$@" \
        >"$scratch/logs/standin.log" 2>&1 &
    standin=$!
    for _ in $(seq 100); do
        [ -s "$scratch/logs/standin.log" ] && break
        kill -0 "$standin" 2>/dev/null || { cat "$scratch/logs/standin.log" >&2; exit 1; }
        sleep 0.1
    done
    address=$(head -n 1 "$scratch/logs/standin.log")
}

standin_cleanup() {
    if [ -n "${standin:-}" ]; then
        kill "$standin" 2>/dev/null || true
        wait "$standin" 2>/dev/null || true
    fi
    rm -rf "${scratch:?}"
}

# Outside: runs "$script --inside ARGS..." under its own virtual display and a private session bus, the
# application as a desktop would run it (xcb, which hands pages to xdg-open, the browser stand-in
# first on PATH); then stops the stand-in and fails when it is still running. Returns the status.
run_inside() {
    local script=$1 app=$2
    shift 2
    unset QT_QPA_PLATFORM
    export PROXY_BASE_URL=$address GoogleClientID=$client_id VANTRY_STANDIN_CA=$scratch/standin.pem \
        VANTRY_DESKTOP=$app PATH=$root/tools/standin/browser:$PATH
    local status=0
    bash "$here/xdisplay.sh" dbus-run-session -- bash "$script" --inside "$app" "$@" || status=$?
    kill "$standin" 2>/dev/null || true
    wait "$standin" 2>/dev/null || true
    if kill -0 "$standin" 2>/dev/null; then
        echo "FAILED: the stand-in is still running" >&2
        status=1
    fi
    standin=""
    return "$status"
}

# Inside: needs $logs, $shots and $here.
unlock_keyring() { printf "e2e-pass" | gnome-keyring-daemon --unlock --components=secrets >/dev/null; }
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
# The app's window, waited for up to 60 s. A short-lived window that goes while xdotool looks
# at it ends that search with an X error (seen on a loaded machine as the app starts): it
# searches again.
window_of() {
    local end=$((SECONDS + 60)) found
    while [ "$SECONDS" -lt "$end" ]; do
        found=$(xdotool search --onlyvisible --pid "$1" --name '^Vantry$' 2>/dev/null | head -n 1)
        if [ -n "$found" ]; then
            echo "$found"
            return 0
        fi
        sleep 0.1
    done
    return 1
}
grab() { xwd -root -silent | xwdtopnm 2>/dev/null | pamdepth 255 >"$1" 2>/dev/null; }
# Grabs the whole screen until the grab passes a check (a command given the grab's file), for
# up to 60 s, and keeps the last grab as <name>.png; fails when no grab passed.
shoot_when() {
    local name=$1 file=$logs/$1.ppm end=$((SECONDS + 60))
    shift
    while [ "$SECONDS" -lt "$end" ]; do
        grab "$file"
        if "$@" "$file"; then
            pnmtopng <"$file" >"$shots/$name.png"
            return 0
        fi
        sleep 0.1
    done
    pnmtopng <"$file" >"$shots/$name.png"
    return 1
}
# A window is drawn: not a black or blank frame.
drawn() { perl "$here/screen.pl" drawn "$1"; }
# The chat window has replaced the sign-in screen: a drawn screen of which more changed than a
# button's text (the chat window changes about 4 % of it; "Signing in…" far under 1 %).
chat_shown() { drawn "$1" && perl "$here/screen.pl" differs "$1" "$logs/e2e-sign-in.ppm" 0.015; }
stop() {
    kill "$1" 2>/dev/null || true
    wait "$1" 2>/dev/null || true
}
# Signs in with Microsoft on the sign-in screen of the application with that pid (Google first,
# then Microsoft, by keyboard) and waits for its log to say so.
sign_in_with_microsoft() {
    local window
    window=$(window_of "$1") || fail "the window did not show"
    shoot_when e2e-sign-in drawn || fail "the sign-in screen was not drawn"
    xdotool windowfocus --sync "$window"
    xdotool key --window "$window" Tab Tab space
    await_line "$2" "signed in with Microsoft" || fail "Microsoft sign-in did not complete"
}
