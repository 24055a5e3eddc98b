#!/usr/bin/env bash
# Under a real X server, with real keys: a fragment or a replacement typed while "suchen und
# ersetzen" writes the first, the middle or the last of three large files applies from the
# next file on; the file being written keeps what the fields held when it was read.
# Usage: typing_during_rewrite_under_x.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")

. "$(dirname "$0")/x_session.sh"
start_x_server

files="$work/files"
mkdir -p "$files"
# Large enough that writing one takes far longer than typing a few keys: each begins with
# the text the passes see and goes on with zero bytes, which are rewritten like any other.
size=$((160 << 20))
names='"f1.bin" "f2.bin" "f3.bin"'
make_files() {
    for i in 1 2 3; do
        rm -f "$files/f$i.bin"
        printf 'alt X' >"$files/f$i.bin"
        truncate -s "$size" "$files/f$i.bin"
    done
}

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
region() { # x y w h -> a checksum of the pixels
    import -window root -crop "$3x$4+$((x0 + $1))+$((y0 + $2))" -depth 8 rgb:- 2>/dev/null | md5sum
}
head_of() { head -c 7 "$files/$1" | tr -d '\0'; }

click 144 164 # START
sleep 0.5
click 424 288 # "aha !"
sleep 0.5

# "suchen und ersetzen" over the three files, from fresh copies.
replace_files() {
    make_files
    click 120 304 # "suchen und ersetzen"
    answer_file_dialog "$names" 5
}

# The danke button's place, before "danke" shows at the command's end.
wait_for_danke() { # checksum of the place while the command runs
    for _ in $(seq 600); do
        [ "$(region 312 72 89 33)" != "$1" ] && break
        sleep 0.05
    done
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the rewrite"
}

# field (2: edit2, 3: Edit3) and text typed while file "during" is written; the heads the
# three files must have afterwards.
check_row() { # during field text head1 head2 head3
    local during=$1 field=$2 text=$3
    retype 120 162 'alt'
    retype 120 202 'neu'
    replace_files
    for _ in $(seq 2000); do
        [ "$(head_of "f$during.bin")" != 'alt X' ] && break
        sleep 0.005
    done
    [ "$(head_of "f$during.bin")" != 'alt X' ] || fail "f$during.bin was not rewritten"
    local running
    running=$(region 312 72 89 33)
    retype 120 $((field == 2 ? 162 : 202)) "$text"
    wait_for_danke "$running"
    local i=1
    for expected in "$4" "$5" "$6"; do
        [ "$(head_of "f$i.bin")" = "$expected" ] ||
            fail "typed '$text' during f$during.bin: f$i.bin begins '$(head_of "f$i.bin")', not '$expected'"
        i=$((i + 1))
    done
    echo "typed '$text' into field $field during f$during.bin: $4 / $5 / $6"
    click 556 104 # "danke"
}

check_row 1 2 'X' 'neu X' 'alt neu' 'alt neu'
check_row 2 3 'NEU' 'neu X' 'neu X' 'NEU X'
check_row 3 2 'X' 'neu X' 'neu X' 'neu X'
check_row 3 3 'NEU' 'neu X' 'neu X' 'neu X'

# The replacement typed during the last file is in its field for the next command.
replace_files
for _ in $(seq 600); do
    [ "$(head_of f3.bin)" = 'NEU X' ] && break
    sleep 0.05
done
for i in 1 2 3; do
    [ "$(head_of "f$i.bin")" = 'NEU X' ] || fail "the next pass wrote '$(head_of "f$i.bin")' to f$i.bin"
done
echo "the next command took the replacement typed during the last file"
