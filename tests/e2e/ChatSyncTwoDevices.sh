#!/usr/bin/env bash
# Chat sync between vantry-desktop (profile A, under a virtual display) and the sync driver
# (profile B, its own folders, session bus and key store), one account on the local stand-in:
#  - a chat B puts on the stand-in appears in A's history after a round, and its deletion on the
#    server empties A's window that shows it;
#  - a message typed into A reaches B, and B's next turn appears in A's open window.
# Usage: ChatSyncTwoDevices.sh <vantry-desktop> <vantry-syncdriver> <vantry-standin> <screenshot folder>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)

if [ "${1:-}" = "--inside" ]; then
    # Under the virtual display and profile A's session bus with its own keyring.
    shift
    app=$1 driver=$2 shots=$3 logs=$4 profiles=$5
    source "$here/common.sh"
    unlock_keyring
    # Drawn, and changed from an earlier grab by more than a line of text.
    changed_from() { drawn "$2" && perl "$here/screen.pl" differs "$2" "$logs/$1.ppm" 0.0004; }

    # A's database, read without disturbing the application.
    a_store() { find "$XDG_DATA_HOME" -name Vantry.store | head -n 1; }
    a_count() { sqlite3 "file:$(a_store)?mode=ro" "$1" 2>/dev/null || echo -1; }
    a_has() { [ "$(a_count "$1")" = "$2" ]; }

    # Profile B's driver: its own folders and session bus; steps are JSON lines.
    b_env() {
        env XDG_CONFIG_HOME="$profiles/b/config" XDG_DATA_HOME="$profiles/b/data" \
            XDG_CACHE_HOME="$profiles/b/cache" XDG_STATE_HOME="$profiles/b/state" \
            XDG_RUNTIME_DIR="$profiles/b/runtime" HOME="$profiles/b" "$@"
    }
    coproc B {
        b_env dbus-run-session -- sh -c \
            'printf e2e-pass | gnome-keyring-daemon --unlock --components=secrets >/dev/null && exec "$@"' \
            sh "$driver" --sign-in --push-delay-ms 3600000 2>"$logs/driver-b.log"
    }
    answer=""
    b_read() { IFS= read -r -t 60 answer <&"${B[0]}" || fail "the driver did not answer"; }
    b_step() {
        printf '%s\n' "$1" >&"${B[1]}"
        b_read
        [ "$(jq -r .ok <<<"$answer")" = "true" ] || fail "the driver refused $1: $answer"
    }
    b_read
    [ "$(jq -r .account <<<"$answer")" = "standin-google-user" ] || fail "the driver is not signed in: $answer"

    # A is signed in as the same user before it starts: the driver signs in into A's key store.
    "$driver" --sign-in-only 2>"$logs/sign-in-a.log" || fail "profile A could not be signed in"

    # 1. A chat B puts on the stand-in appears in A's history after A's first round.
    b_step '{"step":"new","title":"Trip to Lisbon","texts":["Plan three days in Lisbon","Day one: Alfama"]}'
    trip=$(jq -r .chat <<<"$answer")
    b_step '{"step":"sync"}'
    "$app" >"$logs/app.log" 2>&1 &
    app_pid=$!
    window=$(window_of "$app_pid") || fail "the window did not show"
    await a_has "SELECT count(*) FROM stored_conversation WHERE title = 'Trip to Lisbon'" 1 ||
        fail "the chat from the stand-in did not reach A's store"
    shoot_when e2e-sync-start drawn || fail "the window was not drawn"

    # The history sidebar (its button is the toolbar's first) lists the chat; its row, the newest,
    # is the first.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool windowfocus --sync "$window"
    xdotool mousemove --window "$window" 30 56 click 1
    shoot_when e2e-sync-history changed_from e2e-sync-start || fail "the history did not show"
    xdotool mousemove --window "$window" 60 58 click 1
    shoot_when e2e-sync-opened changed_from e2e-sync-history || fail "the chat did not open"

    # A round runs when the application becomes active again: another window takes the focus
    # until A says it is in the background, then A gets it back.
    backgrounded() { [ "$(grep -c "the application is in the background" "$logs/app.log")" -gt "$1" ]; }
    refocus() {
        local before
        before=$(grep -c "the application is in the background" "$logs/app.log" || true)
        xlogo -geometry 40x40+0+0 &
        local other=$!
        local logo
        logo=$(timeout 30 xdotool search --sync --onlyvisible --class xlogo | head -n 1) || fail "no second window"
        xdotool windowfocus --sync "$logo"
        await backgrounded "$before" || fail "A did not go to the background"
        xdotool windowfocus --sync "$window"
        stop "$other"
    }

    # 2. Deleted on the server (by B), the chat leaves A's store and A's open window.
    b_step "{\"step\":\"delete\",\"chat\":\"$trip\"}"
    b_step '{"step":"sync"}'
    refocus
    await a_has "SELECT count(*) FROM stored_conversation WHERE title = 'Trip to Lisbon'" 0 ||
        fail "the chat deleted on the server stayed in A's store"
    shoot_when e2e-sync-deleted changed_from e2e-sync-opened || fail "A's window still shows the deleted chat"

    # 3. A message typed into A reaches B.
    xdotool mousemove --window "$window" $((WIDTH / 2)) $((HEIGHT - 32)) click 1
    message="hello from device A"
    xdotool type --window "$window" --delay 20 "$message"
    xdotool key --window "$window" Return
    await a_has "SELECT count(*) FROM stored_message WHERE content = '$message' AND role_raw = 'assistant'" 1 ||
        fail "no echoed reply was stored on A"
    b_has_message() {
        b_step '{"step":"sync"}'
        b_step '{"step":"dump"}'
        jq -e --arg text "$message" '[.chats[].turns[] | select(.text == $text)] | length == 2' <<<"$answer" >/dev/null
    }
    await b_has_message || fail "A's message did not reach B"
    chat=$(jq -r --arg text "$message" '.chats[] | select(any(.turns[]; .text == $text)) | .id' <<<"$answer")

    # 4. B's next turn appears in A's open window.
    shoot_when e2e-sync-before-b drawn || fail "the window was not drawn"
    reply="B answers from the other device"
    b_step "{\"step\":\"add\",\"chat\":\"$chat\",\"text\":\"$reply\"}"
    b_step '{"step":"sync"}'
    refocus
    await a_has "SELECT count(*) FROM stored_message WHERE content = '$reply'" 1 || fail "B's turn did not reach A"
    shoot_when e2e-sync-b-turn changed_from e2e-sync-before-b || fail "A's open window does not show B's turn"

    stop "$app_pid"
    exec {B[1]}>&-
    wait "$B_PID" 2>/dev/null || true
    exit 0
fi

app=$1 driver=$2 standin_exe=$3 shots=$4
mkdir -p "$shots"
source "$here/common.sh"
trap standin_cleanup EXIT
# Profile A is the run's own profile; B gets its folders beside it.
standin_start "$standin_exe"
mkdir -p "$scratch/b"/{config,data,cache,state,runtime,vantry-home}
chmod 700 "$scratch/b/runtime"
status=0
run_inside "${BASH_SOURCE[0]}" "$app" "$driver" "$shots" "$scratch/logs" "$scratch" || status=$?
[ "$status" -eq 0 ] && echo "end-to-end chat sync passed"
exit "$status"
