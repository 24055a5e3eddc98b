#!/usr/bin/env bash
# The Windows program under Wine, with real keys and clicks on the X server of the Windows
# test run: a fragment or a replacement typed while large files are rewritten applies from
# the next file on; a command button keeps the focus through the file dialog and its command,
# so Return and the space bar press it again; Return presses "danke"; Alt+F4 during a rewrite
# ends the program once every file is written.
# Usage: windows_keys_during_commands.sh PROGRAM.exe WINDOW-TEXTS.exe   (DISPLAY and WINEPREFIX
# set by the run)
set -euo pipefail
program=$(realpath "$1")
texts=$(realpath "$2")
[ -n "${DISPLAY:-}" ] || { echo "no X server (DISPLAY)" >&2; exit 1; }

. "$(dirname "$0")/x_session.sh"
. "$(dirname "$0")/wine_session.sh"
. "$(dirname "$0")/three_large_files.sh"

start_program

click() { # client x, client y
    xdotool mousemove $((cx + $1)) $((cy + $2)) click 1
}
# The whole text of the field at that place, once it has the keyboard, replaced by text.
retype() { # client x, client y, text
    click "$1" "$2"
    wait_for_window_state "the keyboard on the field at $1, $2" focus_at "$main_caption" "$1" "$2"
    xdotool key End shift+Home
    xdotool type --delay 10 "$3"
    wait_for_window_state "'$3' in the field at $1, $2" focus_holds "$main_caption" "Edit:$3"
}
# The rewrite of the three files has ended: once the last is written, the replace pass's
# summary takes the place of the search pass's.
wait_for_rewrite_end() {
    wait_for_window_state "the end of the rewrite" window_shows "$main_caption" \
        "Edit:Es wurden 3 dateien überarbeitet"
}

cancel_dialog() {
    wait_for_dialog
    xdotool key Escape
    wait_for_dialog_to_close
}
# The command has ended with the summary given, and the window takes the keys again with the
# focus on the button of the command.
ended_with() { # summary, button
    focus_holds "$main_caption" "Button:$2" && grep -qxF "Edit:$1" <<<"$texts_lines"
}
# A key on the window that must press the button holding the focus: the dialog opens again.
expect_key_opens_dialog() { # key, what, summary of the command before, its button
    focus "$window"
    wait_for_window_state "'$3' before $1 $2, with the focus on '$4'" ended_with "$3" "$4"
    xdotool key "$1"
    [ -n "$(shown_window "$dialog_caption" "$last_dialog")" ] ||
        fail "$1 $2 pressed nothing: the focus left the button"
    cancel_dialog
}

focus "$window"
click 144 164 # START
wait_for_window_state "the intro after START" window_shows "$main_caption" "Button:aha !"
click 424 288 # "aha !"
wait_for_window_state "the fields after \"aha !\"" window_shows "$main_caption" "Button:suchen und ersetzen"

# Typed while the first, then the middle file is written: from the next file on. Typed with
# the focus left on the button that started the command, keys change nothing: the focus
# stayed there during the pass.
typed_during() { # file, field y or "button", text, heads...
    make_files
    retype 120 162 'alt'
    retype 120 202 'neu'
    click 120 304 # "suchen und ersetzen"
    choose_files '"f1.bin" "f2.bin" "f3.bin"'
    focus "$window"
    wait_for_rewrite_of "f$1.bin" || fail "f$1.bin was not rewritten"
    # At once, with no pause between the click and the keys: a file is written in well under
    # a second here.
    if [ "$2" = button ]; then
        xdotool type --delay 5 "$3"
    else
        xdotool mousemove $((cx + 120)) $((cy + $2)) click 1 key End shift+Home type --delay 5 "$3"
    fi
    expect_heads "typed '$3' during f$1.bin" "$4" "$5" "$6"
    wait_for_rewrite_end
    echo "typed '$3' during f$1.bin: $4 / $5 / $6"
}
typed_during 1 button 'Y' 'neu X' 'neu X' 'neu X'
typed_during 1 162 'X' 'neu X' 'alt neu' 'alt neu'
typed_during 2 202 'NEU' 'neu X' 'neu X' 'NEU X'

# A command button clicked keeps the focus: Return and the space bar press it again after
# its command and after a cancelled dialog.
printf 'alt' >"$files/klein.txt"
click 120 304 # "suchen und ersetzen"
choose_files '"klein.txt"'
expect_key_opens_dialog space 'after a replace' 'Es wurden 1 dateien überarbeitet' \
    'suchen und ersetzen'
[ "$(cat "$files/klein.txt")" = NEU ] || fail "klein.txt holds '$(cat "$files/klein.txt")'"
click 120 248 # "erstmal nur suchen"
choose_files '"klein.txt"'
expect_key_opens_dialog Return 'after a search' 'es wurden 0 dateien gefunden' \
    'erstmal nur suchen'
expect_key_opens_dialog space 'after a cancelled dialog' 'es wurden 0 dateien gefunden' \
    'erstmal nur suchen'
echo "the command buttons kept the focus through the dialog and the command"

# Return on "danke", reached with Tab past the summary line: the panel goes.
focus "$window"
wait_for_window_state "the search's end with the focus on its button" \
    ended_with 'es wurden 0 dateien gefunden' 'erstmal nur suchen'
xdotool key Tab Tab Return
wait_for_window_state "Return on danke to hide the panel" \
    window_lacks "$main_caption" "WandelwerkPanel:Panel1"
echo "Return pressed danke"

# Alt+F4 while the first of three large files is written: the command writes every file,
# then the program ends with 0.
make_files
click 120 304 # "suchen und ersetzen"
choose_files '"f1.bin" "f2.bin" "f3.bin"'
focus "$window"
wait_for_rewrite_of f1.bin || true
xdotool key alt+F4
expect_ended_after_last_file "the close box"
echo "Alt+F4 during the rewrite took effect after the last file"
