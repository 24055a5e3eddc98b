#!/usr/bin/env bash
# A start without XDG_RUNTIME_DIR (under su, in a plain root shell) prints nothing on standard
# error: the program under a real X server, closed with its close box, and wandelwerk-bench.
# Usage: quiet_start.sh PROGRAM X11-CLOSE [WANDELWERK-BENCH]
set -euo pipefail
program=$(realpath "$1")
x11_close=$(realpath "$2")

. "$(dirname "$0")/x_session.sh"
start_x_server
use_private_folders
unset XDG_RUNTIME_DIR
export XDG_STATE_HOME="$work/state" TMPDIR="$work"

(cd "$work" && exec "$program") >"$work/program.log" 2>"$work/stderr" &
program_pid=$!
find_program_window
"$x11_close" "$window"
timeout 60 tail --pid="$program_pid" -f /dev/null || fail "the program did not end after the close box"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
[ ! -s "$work/stderr" ] || fail "the program printed on standard error: $(cat "$work/stderr")"
echo "the program started and ended without a word on standard error"

if [ -n "${3:-}" ]; then
    mkdir -p "$work/files"
    printf 'alt\n' >"$work/files/a.txt"
    "$3" search "$work/files" alt >/dev/null 2>"$work/stderr" || fail "wandelwerk-bench failed: $(cat "$work/stderr")"
    [ ! -s "$work/stderr" ] || fail "wandelwerk-bench printed on standard error: $(cat "$work/stderr")"
    echo "wandelwerk-bench ran without a word on standard error"
fi
