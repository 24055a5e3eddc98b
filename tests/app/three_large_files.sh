# Sourced, after x_session.sh, by the tests that act while "suchen und ersetzen" rewrites three
# large files: f1.bin to f3.bin in $files, each beginning with the text the passes see and
# going on with zero bytes, which are rewritten like any other. The sourcing script defines
# region (client x, y, width, height -> a checksum of the pixels).

files="$work/files"
mkdir -p "$files"
# Large enough that writing one takes far longer than typing a few keys.
size=$((160 << 20))
make_files() {
    for i in 1 2 3; do
        rm -f "$files/f$i.bin"
        printf 'alt X' >"$files/f$i.bin"
        truncate -s "$size" "$files/f$i.bin"
    done
}
head_of() { head -c 7 "$files/$1" | tr -d '\0'; }

# Waits, for up to 20 s, until the file no longer begins as make_files made it; false when
# it still does.
wait_for_rewrite_of() { # file
    for _ in $(seq 4000); do
        [ "$(head_of "$1")" != 'alt X' ] && return 0
        sleep 0.005
    done
    return 1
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

# After a close request during the rewrite: the program must end within 60 s, with status 0
# and every file rewritten whole.
expect_ended_after_last_file() { # how it was closed
    timeout 60 tail --pid="$program_pid" -f /dev/null ||
        fail "the program did not end after $1"
    local status=0
    wait "$program_pid" || status=$?
    program_pid=
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    for i in 1 2 3; do
        [ "$(head_of "f$i.bin")" = 'NEU X' ] && [ "$(stat -c %s "$files/f$i.bin")" -eq "$size" ] ||
            fail "closed during the rewrite: f$i.bin begins '$(head_of "f$i.bin")'"
    done
}
