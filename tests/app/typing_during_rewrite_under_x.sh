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

# Waits until the three files begin as given, for up to 60 s.
expect_heads() { # what, head1, head2, head3
    for _ in $(seq 600); do
        [ "$(head_of f1.bin)" = "$2" ] && [ "$(head_of f2.bin)" = "$3" ] &&
            [ "$(head_of f3.bin)" = "$4" ] && return 0
        kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the rewrite"
        sleep 0.1
    done
    fail "$1: the files begin '$(head_of f1.bin)' / '$(head_of f2.bin)' / '$(head_of f3.bin)', not '$2' / '$3' / '$4'"
}

# Waits for the end of the command, once the last file is being written: "danke" shows at
# its place, or (when it showed already) the last file has stopped changing for two seconds.
wait_for_command_end() {
    local running last_change=$SECONDS stamp
    running=$(region 512 88 89 33)
    stamp=$(stat -c %y "$files/f3.bin")
    for _ in $(seq 600); do
        [ "$(region 512 88 89 33)" != "$running" ] && break
        if [ "$(stat -c %y "$files/f3.bin")" != "$stamp" ]; then
            stamp=$(stat -c %y "$files/f3.bin")
            last_change=$SECONDS
        elif [ $((SECONDS - last_change)) -ge 2 ]; then
            break
        fi
        sleep 0.1
    done
    sleep 0.3
}

# field y (edit2 162, Edit3 202) and text typed while file "during" is written; the heads
# the three files must have afterwards.
check_row() { # during field-y text head1 head2 head3
    local during=$1
    retype 120 162 'alt'
    retype 120 202 'neu'
    replace_files
    for _ in $(seq 4000); do
        [ "$(head_of "f$during.bin")" != 'alt X' ] && break
        sleep 0.005
    done
    [ "$(head_of "f$during.bin")" != 'alt X' ] || fail "f$during.bin was not rewritten"
    # At once, in one go: a file is written in well under a second.
    xdotool mousemove $((x0 + 120)) $((y0 + $2)) click 1 key End shift+Home type --delay 5 "$3"
    expect_heads "typed '$3' during f$during.bin" "$4" "$5" "$6"
    wait_for_command_end
    echo "typed '$3' during f$during.bin: $4 / $5 / $6"
    click 556 104 # "danke"
    sleep 0.3
}

check_row 1 162 'X' 'neu X' 'alt neu' 'alt neu'
check_row 2 202 'NEU' 'neu X' 'neu X' 'NEU X'
check_row 3 162 'X' 'neu X' 'neu X' 'neu X'
check_row 3 202 'NEU' 'neu X' 'neu X' 'neu X'

# The replacement typed during the last file is in its field for the next command.
replace_files
expect_heads "the next command" 'NEU X' 'NEU X' 'NEU X'
wait_for_command_end
echo "the next command took the replacement typed during the last file"

# The close box while the first file is written: the command writes every file, then the
# program ends with 0.
replace_files
for _ in $(seq 4000); do
    [ "$(head_of f1.bin)" != 'alt X' ] && break
    sleep 0.005
done
"$x11_close" "$window"
timeout 60 tail --pid="$program_pid" -f /dev/null || fail "the program did not end after the close"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
for i in 1 2 3; do
    [ "$(head_of "f$i.bin")" = 'NEU X' ] && [ "$(stat -c %s "$files/f$i.bin")" -eq "$size" ] ||
        fail "closed during the rewrite: f$i.bin begins '$(head_of "f$i.bin")'"
done
echo "a close during the rewrite took effect after the last file"
