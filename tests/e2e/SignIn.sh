#!/usr/bin/env bash
# The whole application from a fresh profile under a virtual display: "Sign in with Microsoft"
# goes through the browser stand-in and a second vantry-desktop to the stand-in server's broker,
# "Sign in with Google" the same way to the stand-in's Google test routes; the window shows the
# chat, still after a restart, and a typed message gets its echo; no token reaches any log; the
# stand-in is gone afterwards.
# Usage: SignIn.sh <google|microsoft> <vantry-desktop> <vantry-standin> <screenshot folder>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ "${1:-}" = "--inside" ]; then
    # Under the virtual display and a private session bus with its own keyring.
    shift
    provider=$1 app=$2 shots=$3 logs=$4
    printf "e2e-pass" | gnome-keyring-daemon --unlock --components=secrets >/dev/null

    fail() {
        echo "FAILED: $1" >&2
        for log in "$logs"/*.log; do echo "--- $log" >&2; cat "$log" >&2; done
        exit 1
    }
    # Waits up to 60 s for a line in a log.
    await_line() {
        for _ in $(seq 600); do
            grep -qF -- "$2" "$1" 2>/dev/null && return 0
            sleep 0.1
        done
        return 1
    }
    window_of() {
        timeout 60 xdotool search --sync --onlyvisible --pid "$1" --name '^Vantry$' | head -n 1
    }
    # Grabs the whole screen until the grab passes a check (a command given the grab's file), for
    # up to 60 s, and keeps the last grab as <name>.png; fails when no grab passed.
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
    # The chat window has replaced the sign-in screen: a drawn screen of which more changed than
    # a button's text (the chat window changes about 4 % of it; "Signing in…" far under 1 %).
    chat_shown() { drawn "$1" && perl "$here/screen.pl" differs "$1" "$logs/e2e-$provider-sign-in.ppm" 0.015; }
    stop() {
        kill "$1" 2>/dev/null || true
        wait "$1" 2>/dev/null || true
    }

    "$app" >"$logs/first-start.log" 2>&1 &
    first=$!
    window=$(window_of "$first") || fail "the window did not show"
    shoot_when "e2e-$provider-sign-in" drawn || fail "the sign-in screen was not drawn"
    # The keyboard reaches the buttons: Google first, then Microsoft.
    xdotool windowfocus --sync "$window"
    if [ "$provider" = google ]; then
        xdotool key --window "$window" Tab
        shoot_when "e2e-$provider-focus" drawn || fail "the focused button was not drawn"
        xdotool key --window "$window" space
        await_line "$logs/first-start.log" "signed in with Google" || fail "Google sign-in did not complete"
    else
        xdotool key --window "$window" Tab Tab space
        await_line "$logs/first-start.log" "signed in with Microsoft" || fail "Microsoft sign-in did not complete"
    fi
    shoot_when "e2e-$provider-signed-in" chat_shown || fail "the chat window did not replace the sign-in screen"
    # The session reached the key store before the application goes.
    for _ in $(seq 100); do
        secret-tool search --all user google.oauth.session 2>/dev/null | grep -q . && break
        sleep 0.1
    done
    stored=$(secret-tool search --all --unlock user google.oauth.session 2>/dev/null | sed -n 's/^secret = //p')
    [ -n "$stored" ] || fail "no session in the key store"
    # The key store keeps the session's bytes in base64.
    session=$(printf '%s' "$stored" | base64 -d 2>/dev/null || printf '%s' "$stored")
    stop "$first"

    "$app" >"$logs/restart.log" 2>&1 &
    second=$!
    window_of "$second" >/dev/null || fail "the window did not show after the restart"
    await_line "$logs/restart.log" "signed in from the stored session" || fail "not signed in after the restart"
    shoot_when "e2e-$provider-restarted" chat_shown || fail "the chat window did not show after the restart"

    # A message typed into the composer (its field sits 32 points above the bottom) comes back as
    # the stand-in's echo and is stored.
    window=$(window_of "$second")
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool windowfocus --sync "$window"
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 32)) click 1
    message="hello from the end-to-end run"
    xdotool type --window "$window" --delay 20 "$message"
    xdotool key --window "$window" Return
    store=$(find "$XDG_DATA_HOME" -name Vantry.store | head -n 1)
    replied=""
    for _ in $(seq 300); do
        replied=$(sqlite3 "file:$store?mode=ro" \
            "SELECT count(*) FROM stored_message WHERE content = '$message' AND role_raw = 'assistant'" 2>/dev/null || true)
        [ "$replied" = "1" ] && break
        sleep 0.1
    done
    [ "$replied" = "1" ] || fail "no echoed reply was stored"
    shoot_when "e2e-$provider-echoed-reply" drawn || fail "the window was not drawn after the reply"
    stop "$second"

    # No token of the session in any log: neither the application's nor the stand-in's.
    tokens=$(printf '%s' "$session" | grep -oE '"(idToken|accessToken|refreshToken)": *"[^"]+"' |
        sed -E 's/.*"([^"]+)"$/\1/')
    [ -n "$tokens" ] || fail "the stored session holds no token"
    for token in $tokens; do
        leak=$(grep -rlF -- "$token" "$logs" || true)
        [ -z "$leak" ] || fail "a token is in $leak"
    done
    exit 0
fi

provider=$1 app=$2 standin_exe=$3 shots=$4
mkdir -p "$shots"
scratch=$(mktemp -d)
standin=""
cleanup() {
    if [ -n "$standin" ]; then
        kill "$standin" 2>/dev/null || true
        wait "$standin" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT
mkdir -p "$scratch"/{config,data,cache,state,runtime,vantry-home,logs}
chmod 700 "$scratch/runtime"
export XDG_CONFIG_HOME=$scratch/config XDG_DATA_HOME=$scratch/data XDG_CACHE_HOME=$scratch/cache \
    XDG_STATE_HOME=$scratch/state XDG_RUNTIME_DIR=$scratch/runtime VANTRY_HOME=$scratch/vantry-home

client_id=e2e-test.apps.googleusercontent.com
"$standin_exe" --certificate-out "$scratch/standin.pem" --google-client-id "$client_id" \
    >"$scratch/logs/standin.log" 2>&1 &
standin=$!
for _ in $(seq 100); do
    [ -s "$scratch/logs/standin.log" ] && break
    kill -0 "$standin" 2>/dev/null || { cat "$scratch/logs/standin.log" >&2; exit 1; }
    sleep 0.1
done
address=$(head -n 1 "$scratch/logs/standin.log")

# The application as a desktop would run it: xcb, which hands pages to xdg-open.
unset QT_QPA_PLATFORM
export PROXY_BASE_URL=$address GoogleClientID=$client_id VANTRY_STANDIN_CA=$scratch/standin.pem \
    GoogleAuthorizationEndpoint=$address/test/google/auth GoogleTokenEndpoint=$address/test/google/token \
    VANTRY_DESKTOP=$app PATH=$root/tools/standin/browser:$PATH
status=0
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- bash "${BASH_SOURCE[0]}" --inside \
    "$provider" "$app" "$shots" "$scratch/logs" || status=$?

# The stand-in stops with the run; nothing of it is left.
kill "$standin" 2>/dev/null || true
wait "$standin" 2>/dev/null || true
if kill -0 "$standin" 2>/dev/null; then
    echo "FAILED: the stand-in is still running" >&2
    status=1
fi
standin=""
[ "$status" -eq 0 ] && echo "end-to-end $provider sign-in passed"
exit "$status"
