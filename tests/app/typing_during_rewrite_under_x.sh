#!/usr/bin/env bash
# Under a real X server, with real keys: a fragment or a replacement typed while "suchen und
# ersetzen" writes the first, the middle or the last of three large files applies from the
# next file on; the file being written keeps what the fields held when it was read. A close
# request sent meanwhile takes effect once every file is written.
# The keys come while the program is held inside its write of that file (HOLD-WRITES, preloaded),
# and it goes on only once they are in its hands: however loaded the machine, they cannot come
# a file late.
# Usage: typing_during_rewrite_under_x.sh PROGRAM X11-CLOSE HOLD-WRITES
set -euo pipefail
program=$(realpath "$1")
x11_close=$(realpath "$2")
hold_writes=$(realpath "$3")

. "$(dirname "$0")/x_session.sh"
. "$(dirname "$0")/three_large_files.sh"
# f1.bin alone fills a group of the rewrite (64 MiB), f2.bin and f3.bin share the next: a text
# typed while f2.bin is written must also reach f3.bin, which was read before f2.bin was written.
# After the hold, the rest of each file takes many runs of the message pump to write.
sizes=($((64 << 20)) $((30 << 20)) $((30 << 20)))
start_x_server
names='"f1.bin" "f2.bin" "f3.bin"'

holds="$work/holds"
mkdir -p "$holds"
# The program's first write into the file at or past the offset waits until release_hold.
request_hold() { # file, offset
    echo "$2" >"$holds/$1.new"
    mv "$holds/$1.new" "$holds/$1"
}
held() { [ -e "$holds/$1.held" ]; }
# Waits until the program's thread waits in its write into the file. Nothing may open the file
# while it is held: the program keeps its write lease through the hold, and the open would wait
# for the kernel to break it.
wait_for_hold() { # file
    wait_for "the program to be held in its write into $1" 60 held "$1"
}
release_hold() { # file
    rm "$holds/$1.held"
}

# Every byte the X server has sent the program so far has been read by it. The caller's last
# X client has made a round trip, so the server has taken its requests; a new client's round
# trip is answered only after the server has written out to every client what those made it
# send; and the program's sockets hold no byte it has not read (a thread of its own reads its
# X connection, and a held write does not stop that thread).
program_read_all() {
    read -r sockets unread < <(ss -xpn |
        awk -v p="pid=$program_pid," 'index($0, p) { n++; q += $3 } END { print n + 0, q + 0 }')
    [ "$sockets" -gt 0 ] && [ "$unread" -eq 0 ]
}
x_delivered() {
    xdotool getmouselocation >/dev/null
    wait_until 30 program_read_all || fail "waited 30 s for the program to read what the X" \
        "server sent it: $unread bytes unread on its $sockets sockets that ss shows"
}

use_private_folders
(cd "$files" && exec env LD_PRELOAD="$hold_writes" HOLD_WRITES_FOLDER="$holds" \
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
    "$program") >"$work/program.log" 2>&1 &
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

# "suchen und ersetzen" over the three files, from fresh copies; the write into the file named,
# if any, is held from its second MiB on.
replace_files() { # [file to hold]
    make_files
    [ $# -eq 0 ] || request_hold "$1" $((1 << 20))
    click 120 304 # "suchen und ersetzen"
    answer_file_dialog "$names" 5
}
heads() { echo "'$(head_of f1.bin)' / '$(head_of f2.bin)' / '$(head_of f3.bin)'"; }

# field y (edit2 162, Edit3 202) and text typed while file "during" is written; the heads
# the three files must have once the command has ended.
check_row() { # during field-y text head1 head2 head3
    retype 120 162 'alt'
    retype 120 202 'neu'
    replace_files "f$1.bin"
    wait_for_hold "f$1.bin"
    # xdotool closes its display with a round trip, after the keys.
    xdotool mousemove $((x0 + 120)) $((y0 + $2)) click 1 key End shift+Home type --delay 5 "$3"
    x_delivered
    release_hold "f$1.bin"
    wait_for "the end of the command: \"danke\"" 60 danke_shown
    heads_are "$4" "$5" "$6" ||
        fail "typed '$3' during f$1.bin: the files begin $(heads), not '$4' / '$5' / '$6'"
    echo "typed '$3' during f$1.bin: $4 / $5 / $6"
    click 556 104 # "danke"
    wait_for "\"danke\" to clear the report" 30 danke_gone
}
danke_gone() { ! danke_border_shown; }

check_row 1 162 'X' 'neu X' 'alt neu' 'alt neu'
check_row 2 202 'NEU' 'neu X' 'neu X' 'NEU X'
check_row 3 162 'X' 'neu X' 'neu X' 'neu X'
check_row 3 202 'NEU' 'neu X' 'neu X' 'neu X'

# The replacement typed during the last file is in its field for the next command.
replace_files
wait_for "the end of the command: \"danke\"" 60 danke_shown
heads_are 'NEU X' 'NEU X' 'NEU X' ||
    fail "the next command: the files begin $(heads), not 'NEU X' / 'NEU X' / 'NEU X'"
echo "the next command took the replacement typed during the last file"

# The close box while the first file is written: the command writes every file, then the
# program ends with 0. x11_close, too, closes its display with a round trip.
replace_files f1.bin
wait_for_hold f1.bin
"$x11_close" "$window"
x_delivered
release_hold f1.bin
expect_ended_after_last_file "the close"
echo "a close during the rewrite took effect after the last file"
