#!/usr/bin/env bash
# A connector's sign-in in the whole application under a virtual display: after a Microsoft
# sign-in, the connectors sheet's Connect opens the stand-in's sign-in page in the browser
# stand-in, a second vantry-desktop hands the return to the first, the row turns connected and the
# connector's tools are offered to the model; Disconnect takes them away; a sign-in the stand-in
# fails shows its red line. The page's address reaches no log of the application.
# Usage: ConnectorSignIn.sh <vantry-desktop> <vantry-standin> <screenshot folder>
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
root=$(cd "$here/../.." && pwd)
# shellcheck source=common.sh
source "$here/common.sh"

if [ "${1:-}" = "--inside" ]; then
    shift
    app=$1 shots=$2 logs=$3
    unlock_keyring
    log=$logs/app.log
    # Dark colours: the accent of a Connect button, the red of Disconnect and of a failure, the
    # green of a connected row's dot, the raised grey of the plus menu.
    accent=0a84ff red=ff453a green=30d158 raised=262626

    # The bands of a colour in a fresh grab, between two screen rows.
    bands_of() {
        grab "$logs/look.ppm"
        perl "$here/screen.pl" bands "$logs/look.ppm" "$@"
    }
    # Waits up to 60 s for a band of the colour; prints the first (or, with "last", the last).
    await_band() {
        local colour=$1 which=${2:-first} found
        for _ in $(seq 120); do
            if found=$(bands_of "$colour" "$top" "$bottom"); then
                if [ "$which" = last ]; then tail -n 1 <<<"$found"; else head -n 1 <<<"$found"; fi
                return 0
            fi
            sleep 0.5
        done
        return 1
    }
    # Clicks the centre of a band "x y width height" (screen coordinates).
    click_band() {
        local x y w h
        read -r x y w h <<<"$1"
        xdotool mousemove $((x + w / 2)) $((y + h / 2)) click 1
    }
    # For shoot_when: whether the grab (last) shows a band of the colour (first).
    has_band() { perl "$here/screen.pl" bands "$2" "$1" "$top" "$bottom" >/dev/null; }

    "$app" >"$log" 2>&1 &
    first=$!
    sign_in_with_microsoft "$first" "$log"
    window=$(window_of "$first")
    eval "$(xdotool getwindowgeometry --shell "$window")"
    shoot_when e2e-signed-in chat_shown || fail "the chat window did not replace the sign-in screen"
    # The plus button sits 20 points from the composer's left end, level with the composer.
    xdotool mousemove $((X + 37)) $((Y + HEIGHT - 32)) click 1
    # Its menu opens upwards; "Manage credentials…" is its last item.
    top=$Y bottom=$((Y + HEIGHT - 52))
    # The menu is the raised band at least 100 rows tall: the edges of the greeting's grey text
    # make thin bands of about that colour too, which stand alone until the menu is drawn. Its
    # place is known once two grabs agree.
    menu="" previous=none
    for _ in $(seq 120); do
        menu=$(bands_of "$raised" "$top" "$bottom" | awk '$4 >= 100' | tail -n 1 || true)
        [ -n "$menu" ] && [ "$menu" = "$previous" ] && break
        previous=$menu
        sleep 0.5
    done
    [ -n "$menu" ] && [ "$menu" = "$previous" ] || fail "the plus menu did not open"
    shoot_when e2e-plus-menu drawn
    read -r mx my mw mh <<<"$menu"
    xdotool mousemove $((mx + 60)) $((my + mh - 14)) click 1
    # The sheet, 560 by 620, sits in the middle of the window; its rows start under its title.
    top=$((Y + HEIGHT / 2 - 270)) bottom=$((Y + HEIGHT / 2 + 310))

    # The sheet lists Mail, then Bank: Mail's Connect is the first accent button.
    connect=$(await_band "$accent") || fail "the connectors sheet shows no Connect button"
    shoot_when e2e-connectors-sheet drawn || fail "the sheet was not drawn"
    click_band "$connect"
    await_line "$log" "connector tools offered: send_mail" || fail "the connector's tools were not offered"
    shoot_when e2e-connector-connected has_band "$green" || fail "the row did not turn connected"

    disconnect=$(await_band "$red") || fail "no Disconnect button"
    click_band "$disconnect"
    await_line "$log" "connector tools offered: none" || fail "the tools stayed after Disconnect"

    # Bank's sign-in comes back failed: its row, the last with a Connect, shows the red line.
    for _ in $(seq 120); do
        [ "$(bands_of "$accent" "$top" "$bottom" | wc -l)" -ge 2 ] && break
        sleep 0.5
    done
    click_band "$(await_band "$accent" last)"
    shoot_when e2e-connector-failed has_band "$red" || fail "the failed sign-in shows no red line"

    # Two returns reached the first instance through a second one; no page address in its log.
    if grep -F "signin-page" "$log"; then fail "a sign-in page's address is in the log"; fi
    stop "$first"
    exit 0
fi

app=$1 standin_exe=$2 shots=$3
mkdir -p "$shots"
trap standin_cleanup EXIT
script=$(mktemp)
cat >"$script" <<'JSON'
{"rules": [],
 "connectors": {"standin-microsoft-user": [
    {"slug": "mail", "name": "Mail", "group": "Mail", "sensitive": false, "needsOwnCredentials": false,
     "connected": false, "status": ""},
    {"slug": "bank", "name": "Bank", "group": "Money", "sensitive": true, "needsOwnCredentials": false,
     "connected": false, "status": ""}]},
 "tools": [{"type": "function", "function": {"name": "send_mail", "parameters": {"type": "object"}},
            "vantry": {"risk": "outbound"}}],
 "signIn": {"listsUntilConnected": 2, "failing": ["bank"]}}
JSON
standin_start "$standin_exe" --script "$script"
rm -f "$script"
status=0
run_inside "${BASH_SOURCE[0]}" "$app" "$shots" "$scratch/logs" || status=$?
[ "$status" -eq 0 ] && echo "end-to-end connector sign-in passed"
exit "$status"
