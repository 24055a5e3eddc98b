#!/usr/bin/env bash
# The Windows program under Wine, driven by mouse and keyboard on the X server of the Windows
# test run: START, "aha !", a fragment and its replacement, "suchen und ersetzen" through the
# real Windows file dialog with a typed folder and several quoted names, the files checked
# byte for byte; then a read-only file, refused with the error box; then a name code page 1252
# cannot spell, refused with the error box, it and its look-alike untouched; then the close box.
# With WANDELWERK_TEST_DPI the prefix has that scale: the window is laid out at it, and every
# place clicked is scaled with it.
# Usage: windows_end_to_end.sh PROGRAM.exe WINDOW-TEXTS.exe   (DISPLAY and WINEPREFIX set by
# the test run)
set -euo pipefail
program=$(realpath "$1")
texts=$(realpath "$2")
[ -n "${DISPLAY:-}" ] || { echo "no X server (DISPLAY)" >&2; exit 1; }

# The work folder, fail() and the clean-up of the X tests; the X server is the test run's.
. "$(dirname "$0")/x_session.sh"
. "$(dirname "$0")/wine_session.sh"

printf 'alt vorne, alt hinten\r\n' >"$files/a.htm"
printf 'nichts zu tun\r\n' >"$files/b.htm"
printf '%s' 'altaltalt' >"$files/c.htm"
printf 'alt\n' >"$files/schreibgeschuetzt.htm"
# A name code page 1252 cannot spell, made on this side, and the look-alike the ANSI spelling
# would give.
printf 'alt\n' >"$files/Łódź.htm"
printf 'alt\n' >"$files/Lodz.htm"
chmod 0444 "$files/schreibgeschuetzt.htm"

start_program

click() { # client x, client y at 96 dpi
    xdotool mousemove $((cx + $(scaled "$1"))) $((cy + $(scaled "$2"))) click 1
}
# Into the empty field at that place, once it has the keyboard.
type_into() { # client x, client y, text
    click "$1" "$2"
    wait_for_window_state "the keyboard on the field at $1, $2" focus_at "$main_caption" "$1" "$2"
    xdotool type --delay 30 "$3"
    wait_for_window_state "'$3' in the field at $1, $2" focus_holds "$main_caption" "Edit:$3"
}

focus "$window"
click 144 164 # START
wait_for_window_state "the intro after START" window_shows "$main_caption" "Button:aha !"
click 424 288 # "aha !"
wait_for_window_state "the fields after \"aha !\"" window_shows "$main_caption" "Button:suchen und ersetzen"
type_into 120 162 'alt'
type_into 120 202 'neu!'
click 120 304 # "suchen und ersetzen"
choose_files '"a.htm" "b.htm" "c.htm"'

expect() { # file, exact content
    local expected="$work/expected"
    printf '%s' "$2" >"$expected"
    wait_until 30 cmp -s "$files/$1" "$expected" ||
        fail "after 30 s, $1 holds $(od -c "$files/$1" | head -3)"
}
expect a.htm $'neu! vorne, neu! hinten\r\n'
expect b.htm $'nichts zu tun\r\n'
expect c.htm 'neu!neu!neu!'
echo "the three chosen files hold what they should"

# The error box: shown, given the keyboard, which its OK button takes, and closed with Return.
close_error_box() { # box
    focus "$1"
    wait_for_window_state "the keyboard on the error box's OK button" focus_holds Wandelwerk "Button:OK"
    xdotool key Return
    wait_for_window_state "the error box to close" window_gone Wandelwerk
}

# "danke", once the command has shown it, then "erstmal nur suchen" over the read-only file:
# the error box.
wait_for_window_state "\"danke\" at the end of the command" window_shows "$main_caption" "Button:danke"
focus "$window"
click 556 104 # "danke"
wait_for_window_state "\"danke\" to hide the results" window_lacks "$main_caption" "Button:danke"
click 120 248 # "erstmal nur suchen"
choose_files '"schreibgeschuetzt.htm"'
box=$(shown_window '^Wandelwerk$')
[ -n "$box" ] || fail "no error box for the read-only file"
echo "the read-only file was refused with the error box"
close_error_box "$box"
cmp -s "$files/schreibgeschuetzt.htm" <(printf 'alt\n') || fail "the read-only file changed"

# "suchen und ersetzen" over the name 1252 cannot spell: refused with the error box, neither
# that file nor its look-alike touched.
focus "$window"
click 120 304 # "suchen und ersetzen"
choose_files '"Łódź.htm"'
box=$(shown_window '^Wandelwerk$' "$box")
[ -n "$box" ] || fail "no error box for the name outside the code page"
echo "the name outside the code page was refused with the error box"
close_error_box "$box"
for name in Łódź.htm Lodz.htm; do
    cmp -s "$files/$name" <(printf 'alt\n') || fail "$name changed"
done

focus "$window"
wait_for_window_state "the keyboard on the program's window" focus_holds "$main_caption" "Button:suchen und ersetzen"
xdotool key alt+F4
wait_for_program_end 30 "the close box"
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "the program ended with status 0"
