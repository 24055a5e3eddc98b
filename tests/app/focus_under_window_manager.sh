#!/usr/bin/env bash
# Under a real X server with a real window manager (openbox): the focus stays where the user
# put it, across the file dialog and a whole command. A command button clicked keeps the focus
# when its dialog closes and when its command ends, so Return and the space bar press it
# again; the focus never jumps to a field.
# Usage: focus_under_window_manager.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")

. "$(dirname "$0")/x_session.sh"
start_x_server
use_private_folders

start_openbox --config-file /dev/null

files="$work/files"
mkdir -p "$files"
printf 'alt eins\n' >"$files/a.txt"
printf 'kein Treffer\n' >"$files/b.txt"

(cd "$files" && exec "$program") >"$work/program.log" 2>&1 &
program_pid=$!
find_program_window

click() { # client x, client y
    xdotool mousemove $((x0 + $1)) $((y0 + $2)) click 1
}
dialog_shown() {
    xdotool search --onlyvisible --name 'zu durchsuchende Dateien' >/dev/null 2>&1
}
# Waits until the dialog has closed and the command has ended: "danke" shows.
wait_for_command() {
    for _ in $(seq 100); do
        dialog_shown || break
        sleep 0.1
    done
    dialog_shown && fail "the file dialog stayed open"
    sleep 0.5
}
# A key that must press the button holding the focus: the file dialog opens again.
expect_key_presses_button() { # key, what
    xdotool key "$1"
    for _ in $(seq 50); do
        dialog_shown && return 0
        sleep 0.1
    done
    fail "$1 $2 pressed nothing: the focus left the button"
}
cancel_dialog() {
    local dialog
    dialog=$(xdotool search --onlyvisible --name 'zu durchsuchende Dateien' | head -n1)
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool key Escape
    wait_for_command
}

click 144 164 # START
sleep 0.5
click 424 288 # "aha !"
sleep 0.5
click 120 162 # edit2
xdotool type --delay 20 'alt'
click 120 202 # Edit3
xdotool type --delay 20 'neu'

# "erstmal nur suchen" by a click: the button keeps the focus through the dialog and the
# command, and Return presses it; the cancelled dialog gives the focus back to it again.
click 120 248
answer_file_dialog '"a.txt" "b.txt"' 10
wait_for_command
expect_key_presses_button Return 'after a search'
cancel_dialog
expect_key_presses_button space 'after a cancelled dialog'
cancel_dialog
echo "the search button kept the focus"

# "suchen und ersetzen" the same way.
click 120 304
answer_file_dialog '"a.txt" "b.txt"' 10
wait_for_command
[ "$(cat "$files/a.txt")" = "neu eins" ] || fail "a.txt was not rewritten: $(cat "$files/a.txt")"
expect_key_presses_button space 'after a replace'
cancel_dialog
echo "the replace button kept the focus"

# Typing reaches the field that has the focus, before and after a command.
click 120 162 # edit2
xdotool key End
xdotool type --delay 20 'X'
xdotool key Tab Tab space # Edit3, "suchen und ersetzen": pressed by the space bar
answer_file_dialog '"a.txt"' 10
wait_for_command
expect_key_presses_button Return 'after a command started by the space bar'
cancel_dialog
kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
echo "a command started from the keyboard kept the focus on its button"
