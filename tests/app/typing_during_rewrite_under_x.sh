#!/usr/bin/env bash
# Under a real X server, with real keys: a fragment or a replacement typed while "suchen und
# ersetzen" writes the first, the middle or the last of three large files applies from the
# next file on; the file being written keeps what the fields held when it was read. A close
# request sent meanwhile takes effect once every file is written.
# Usage: typing_during_rewrite_under_x.sh PROGRAM X11-CLOSE
set -euo pipefail
program=$(realpath "$1")
x11_close=$(realpath "$2")

. "$(dirname "$0")/x_session.sh"
. "$(dirname "$0")/three_large_files.sh"
start_x_server
names='"f1.bin" "f2.bin" "f3.bin"'

use_private_folders
(cd "$files" && exec "$program") >"$work/program.log" 2>&1 &
program_pid=$!
find_program_window

click() { # client x, client y
    xdotool mousemove $((x0 + $1)) $((y0 + $2)) click 1
}
# Replaces a field's whole text, as a user does: a click into it, End, Shift+Home, typing.
retype() { # client x, client y, text
    click "$1" "$2"
    xdotool key End shift+Home
    xdotool type --delay 5 "$3"
}

open_the_fields

# "suchen und ersetzen" over the three files, from fresh copies.
replace_files() {
    make_files
    click 120 304 # "suchen und ersetzen"
    answer_file_dialog "$names" 5
}

# field y (edit2 162, Edit3 202) and text typed while file "during" is written; the heads
# the three files must have once the command has ended. The keys must reach the program while
# that file is written: on a loaded machine they may come only once the next file is read, and
# then apply one file late. Such a try is told and made again; three in a row fail.
check_row() { # during field-y text head1 head2 head3
    local during=$1 try seen
    for try in 1 2 3; do
        retype 120 162 'alt'
        retype 120 202 'neu'
        replace_files
        wait_for_rewrite_of "f$during.bin" || fail "f$during.bin was not rewritten"
        # At once, in one go: a file is written in well under a second.
        xdotool mousemove $((x0 + 120)) $((y0 + $2)) click 1 key End shift+Home type --delay 5 "$3"
        wait_for "the end of the command: \"danke\"" 60 danke_shown
        seen="'$(head_of f1.bin)' / '$(head_of f2.bin)' / '$(head_of f3.bin)'"
        click 556 104 # "danke"
        wait_for "\"danke\" to clear the report" 30 danke_gone
        if heads_are "$4" "$5" "$6"; then
            echo "typed '$3' during f$during.bin: $4 / $5 / $6"
            return
        fi
        echo "try $try: typed '$3' during f$during.bin, the files begin $seen"
    done
    fail "typed '$3' during f$during.bin: three times the files began $seen, not '$4' / '$5' / '$6'"
}
danke_gone() { ! danke_border_shown; }

check_row 1 162 'X' 'neu X' 'alt neu' 'alt neu'
check_row 2 202 'NEU' 'neu X' 'neu X' 'NEU X'
check_row 3 162 'X' 'neu X' 'neu X' 'neu X'
check_row 3 202 'NEU' 'neu X' 'neu X' 'neu X'

# The replacement typed during the last file is in its field for the next command.
replace_files
expect_heads "the next command" 'NEU X' 'NEU X' 'NEU X'
wait_for "the end of the command: \"danke\"" 60 danke_shown
echo "the next command took the replacement typed during the last file"

# The close box while the first file is written: the command writes every file, then the
# program ends with 0.
replace_files
wait_for_rewrite_of f1.bin || true
"$x11_close" "$window"
expect_ended_after_last_file "the close"
echo "a close during the rewrite took effect after the last file"
