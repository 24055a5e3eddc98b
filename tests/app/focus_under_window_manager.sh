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
printf 'altX eins\n' >"$files/c.txt"

(cd "$files" && exec "$program") >"$work/program.log" 2>&1 &
program_pid=$!
find_program_window

click() { # client x, client y
    xdotool mousemove $((x0 + $1)) $((y0 + $2)) click 1
}
dialog_shown() {
    xdotool search --onlyvisible --name 'zu durchsuchende Dateien' >/dev/null 2>&1
}
# A command has ended once the window has painted its report over the closed dialog and its
# count is on the summary line: the line differs from what the command before left there (each
# command below leaves another count), and for a replace it reaches past where a search's
# "... dateien gefunden" ends, which a replace shows while it rewrites.
summary_look() { region 216 32 385 33; }
replace_count_shown() {
    import -window root -crop "25x14+$((x0 + 375))+$((y0 + 36))" -depth 8 txt:- 2>/dev/null |
        awk -F'[(),]' 'NR > 1 && $3 + $4 + $5 < 300 { d++ } END { exit d > 0 ? 0 : 1 }'
}
command_ended() { # search|replace
    ! dialog_shown && has_focus "$window" && danke_shown &&
        [ "$(summary_look)" != "$look_before" ] && { [ "$1" = search ] || replace_count_shown; }
}
# Waits until the dialog has closed, the window has the focus back and the command has ended.
wait_for_command() { # search|replace
    wait_for "the dialog to close, the focus to come back to the window and the $1's count" \
        30 command_ended "$1"
}
# A key that must press the button holding the focus: the file dialog opens again.
expect_key_presses_button() { # key, what
    look_before=$(summary_look)
    xdotool key "$1"
    wait_until 30 dialog_shown || fail "$1 $2 pressed nothing within 30 s: the focus left the button"
}
cancel_dialog() { # search|replace
    local dialog
    dialog=$(xdotool search --onlyvisible --name 'zu durchsuchende Dateien' | head -n1)
    timeout 30 xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    wait_for "the keyboard focus on the file dialog" 30 has_focus "$dialog"
    xdotool key Escape
    wait_for_command "$1"
}
click_command() { # client x, client y
    look_before=$(summary_look)
    click "$1" "$2"
}

open_the_fields
click 120 162 # edit2
xdotool type --delay 20 'alt'
click 120 202 # Edit3
xdotool type --delay 20 'neu'

# "erstmal nur suchen" by a click: the button keeps the focus through the dialog and the
# command, and Return presses it; the cancelled dialog gives the focus back to it again.
click_command 120 248
answer_file_dialog '"a.txt" "b.txt"' 10
wait_for_command search
expect_key_presses_button Return 'after a search'
cancel_dialog search
expect_key_presses_button space 'after a cancelled dialog'
answer_file_dialog '"a.txt"' 10
wait_for_command search
echo "the search button kept the focus"

# "suchen und ersetzen" the same way.
click_command 120 304
answer_file_dialog '"a.txt" "b.txt"' 10
wait_for_command replace
[ "$(cat "$files/a.txt")" = "neu eins" ] || fail "a.txt was not rewritten: $(cat "$files/a.txt")"
expect_key_presses_button space 'after a replace'
cancel_dialog replace
echo "the replace button kept the focus"

# Typing reaches the field that has the focus, before and after a command.
click 120 162 # edit2
xdotool key End
xdotool type --delay 20 'X'
look_before=$(summary_look)
xdotool key Tab Tab space # Edit3, "suchen und ersetzen": pressed by the space bar
answer_file_dialog '"c.txt"' 10
wait_for_command replace
[ "$(cat "$files/c.txt")" = "neu eins" ] || fail "c.txt was not rewritten with the typed fragment: $(cat "$files/c.txt")"
expect_key_presses_button Return 'after a command started by the space bar'
cancel_dialog replace
kill -0 "$program_pid" 2>/dev/null || fail "the program ended"
echo "a command started from the keyboard kept the focus on its button"
