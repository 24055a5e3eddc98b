#!/usr/bin/env bash
# The start opens one connection to the X server, Qt's own, and none besides it: each is a
# whole set-up of the server's before the window can show. Counted by a display that relays
# every client to a real X server, once the window has shown.
# Usage: one_x_connection_under_x.sh PROGRAM
set -euo pipefail
program=$1

. "$(dirname "$0")/x_session.sh"
use_private_folders
start_x_server
relay_pid=
end_test() {
    [ -n "$relay_pid" ] && kill "$relay_pid" 2>/dev/null || true
    cleanup
}
trap end_test EXIT

python3 "$(dirname "$0")/x_relay.py" "${DISPLAY#:}" "$work/clients" >"$work/relay" &
relay_pid=$!
relay_listens() { [ -s "$work/relay" ]; }
wait_for "the relaying display to listen" 30 relay_listens

DISPLAY=":$(cat "$work/relay")" "$program" >"$work/program.log" 2>&1 &
program_pid=$!
window_shown() {
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended before its window showed"
    xdotool search --onlyvisible --name '^"Velmora"' >/dev/null 2>&1
}
wait_for "the window to show" 30 window_shown
clients=$(cat "$work/clients")
[ "$clients" -eq 1 ] || fail "$clients connections to the X server up to the shown window, not 1"
echo "one connection to the X server up to the shown window"
