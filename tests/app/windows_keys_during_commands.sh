#!/usr/bin/env bash
# The Windows program under Wine, with real keys and clicks on the X server of the Windows
# test run: a fragment or a replacement typed while large files are rewritten applies from
# the next file on; a command button keeps the focus through the file dialog and its command,
# so Return and the space bar press it again; Return presses "danke"; Alt+F4 during a rewrite
# ends the program once every file is written.
# Usage: windows_keys_during_commands.sh PROGRAM.exe   (DISPLAY and WINEPREFIX set by the run)
set -euo pipefail
program=$(realpath "$1")
[ -n "${DISPLAY:-}" ] || { echo "no X server (DISPLAY)" >&2; exit 1; }

. "$(dirname "$0")/x_session.sh"
. "$(dirname "$0")/wine_session.sh"
. "$(dirname "$0")/three_large_files.sh"

start_program

click() { # client x, client y
    xdotool mousemove $((cx + $1)) $((cy + $2)) click 1
    sleep 0.3
}
retype() { # client x, client y, text
    click "$1" "$2"
    xdotool key End shift+Home
    xdotool type --delay 10 "$3"
}
region() { # x y w h -> a checksum of the pixels
    import -window root -crop "$3x$4+$((cx + $1))+$((cy + $2))" -depth 8 rgb:- 2>/dev/null | md5sum
}

cancel_dialog() {
    wait_for_dialog
    xdotool key Escape
    wait_for_dialog_to_close
}
# A key on the window that must press the button holding the focus: the dialog opens again.
expect_key_opens_dialog() { # key, what
    sleep 0.5
    focus "$window"
    xdotool key "$1"
    [ -n "$(shown_window 'zu durchsuchende Dateien' "$last_dialog")" ] ||
        fail "$1 $2 pressed nothing: the focus left the button"
    cancel_dialog
}

focus "$window"
click 144 164 # START
click 424 288 # "aha !"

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
    wait_for_command_end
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
expect_key_opens_dialog space 'after a replace'
click 120 248 # "erstmal nur suchen"
choose_files '"klein.txt"'
expect_key_opens_dialog Return 'after a search'
expect_key_opens_dialog space 'after a cancelled dialog'
echo "the command buttons kept the focus through the dialog and the command"

# Return on "danke", reached with Tab past the summary line: the panel goes.
before=$(region 210 20 100 40)
focus "$window"
xdotool key Tab Tab Return
sleep 1
[ "$(region 210 20 100 40)" != "$before" ] || fail "Return on danke did not hide the panel"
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
