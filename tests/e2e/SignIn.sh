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
# shellcheck source=common.sh
source "$here/common.sh"

if [ "${1:-}" = "--inside" ]; then
    # Under the virtual display and a private session bus with its own keyring.
    shift
    app=$1 provider=$2 shots=$3 logs=$4
    unlock_keyring
    # The chat window has replaced the sign-in screen (see chat_shown), against this provider's grab.
    chat_shown() { drawn "$1" && perl "$here/screen.pl" differs "$1" "$logs/e2e-$provider-sign-in.ppm" 0.015; }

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
trap standin_cleanup EXIT
standin_start "$standin_exe"
# Google's sign-in pages are the stand-in's test routes.
export GoogleAuthorizationEndpoint=$address/test/google/auth GoogleTokenEndpoint=$address/test/google/token
status=0
run_inside "${BASH_SOURCE[0]}" "$app" "$provider" "$shots" "$scratch/logs" || status=$?
[ "$status" -eq 0 ] && echo "end-to-end $provider sign-in passed"
exit "$status"
