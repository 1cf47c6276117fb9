#!/usr/bin/env bash
# The developer workspace in the whole application under a virtual display: a developer sign-in
# with Microsoft through the stand-in's broker opens the workspace sheet, which loads the team of
# a member; "Authorize my account" opens the stand-in's connector page through the browser
# stand-in and the connector turns connected; accepting the notice starts a sync round at the
# stand-in. Usage: TeamWorkspace.sh <vantry-desktop> <vantry-standin> <screenshot folder>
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
    served=$logs/standin.log

    "$app" >"$log" 2>&1 &
    first=$!
    window=$(window_of "$first") || fail "the window did not show"
    shoot_when e2e-team-sign-in drawn || fail "the sign-in screen was not drawn"
    # "Log in for developers" comes third; its sheet offers Close, Google, then Microsoft.
    xdotool windowfocus --sync "$window"
    xdotool key --window "$window" Tab Tab Tab space
    sheet_shown() { drawn "$1" && perl "$here/screen.pl" differs "$1" "$logs/e2e-team-sign-in.ppm" 0.003; }
    shoot_when e2e-team-developer-login sheet_shown || fail "the developer sign-in sheet did not open"
    xdotool key --window "$window" Tab Tab Tab space
    await_line "$log" "signed in with Microsoft" || fail "the developer sign-in did not complete"
    await_line "$served" "GET /dev/team 200" || fail "the workspace did not load the team"
    await_line "$served" "GET /dev/mcp 200" || fail "the workspace did not load the MCP servers"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    # The sheet, 760 wide and at most 32 points shorter than the window, sits in its middle.
    sheet_height=$((HEIGHT - 32 < 740 ? HEIGHT - 32 : 740))
    sx=$((X + (WIDTH - 760) / 2)) sy=$((Y + (HEIGHT - sheet_height) / 2))
    # The team's section comes after its fetch, above the MCP servers: wait until the notice's
    # tinted band (dark: 172636), at least 600 wide and 20 tall, is on the sheet and two grabs
    # agree on it, so the clicks below land on the laid-out rows.
    notice_band() {
        perl "$here/screen.pl" bands "$1" 172636 "$sy" $((sy + sheet_height - 1)) \
            | awk '$3 >= 600 && $4 >= 20' | head -n 1
    }
    previous=none
    team_shown() {
        local band
        band=$(notice_band "$1")
        [ -n "$band" ] && [ "$band" = "$previous" ] && return 0
        previous=$band
        return 1
    }
    shoot_when e2e-team-workspace team_shown || fail "the workspace did not show the team"

    # A member's own assignment: "Authorize my account" on its first row.
    xdotool mousemove $((sx + 136)) $((sy + 291)) click 1
    await_line "$log" "connector tools offered: send_mail" || fail "the assigned connector did not turn connected"

    # The notice's acceptance, then one sync round at the stand-in.
    rounds_before=$(grep -c "GET /chats" "$served" || true)
    xdotool mousemove $((sx + 158)) $((sy + 226)) click 1
    await_line "$served" "POST /dev/team/accept 200" || fail "the notice was not accepted"
    for _ in $(seq 600); do
        [ "$(grep -c "GET /chats" "$served" || true)" -gt "$rounds_before" ] && break
        sleep 0.1
    done
    [ "$(grep -c "GET /chats" "$served" || true)" -gt "$rounds_before" ] || fail "no sync round followed the acceptance"
    shoot_when e2e-team-accepted drawn || fail "the window was not drawn after the acceptance"

    # The connector page's address reaches no log of the application.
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
     "connected": false, "status": ""}]},
 "tools": [{"type": "function", "function": {"name": "send_mail", "parameters": {"type": "object"}},
            "vantry": {"risk": "outbound"}}],
 "signIn": {"listsUntilConnected": 1},
 "dev": {"users": {"standin-microsoft-user": {"team": true, "email": "dev@team.dev", "role": "member"}},
         "notice": "Owners and administrators of this team can read the chats you sync from now on.",
         "members": [{"email": "owner@team.dev", "role": "owner", "signed_in": 1},
                     {"email": "dev@team.dev", "role": "member", "signed_in": 1}],
         "assignments": [{"id": "a1", "email": "dev@team.dev", "name": "Mail", "slug": "mail"},
                         {"id": "a2", "email": "dev@team.dev", "name": "Build tools", "endpoint": "https://tools.example.com/mcp"}],
         "connectors": ["mail"]}}
JSON
standin_start "$standin_exe" --script "$script"
rm -f "$script"
status=0
run_inside "${BASH_SOURCE[0]}" "$app" "$shots" "$scratch/logs" || status=$?
[ "$status" -eq 0 ] && echo "end-to-end team workspace passed"
exit "$status"
