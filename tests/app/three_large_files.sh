# Sourced, after x_session.sh, by the tests that act while "suchen und ersetzen" rewrites three
# large files: f1.bin to f3.bin in $files, each beginning with the text the passes see and
# going on with zero bytes, which are rewritten like any other.

files="$work/files"
mkdir -p "$files"
# The sizes of f1.bin to f3.bin; a script may set its own after sourcing this. Unless it holds
# the program in its writes, large enough that writing one takes far longer than typing a few
# keys.
sizes=($((160 << 20)) $((160 << 20)) $((160 << 20)))
make_files() {
    for i in 1 2 3; do
        rm -f "$files/f$i.bin"
        printf 'alt X' >"$files/f$i.bin"
        truncate -s "${sizes[i - 1]}" "$files/f$i.bin"
    done
}
head_of() { head -c 7 "$files/$1" | tr -d '\0'; }

rewritten() { [ "$(head_of "$1")" != 'alt X' ]; }
# Waits, for up to 30 s, until the file no longer begins as make_files made it; false when
# it still does. It looks often, so that what follows happens early in the file's writing.
# Where the program holds a write lease on the file, as on Linux, each look waits until that
# file's rewrite has ended: there a test holds the program in its write instead.
wait_for_rewrite_of() { # file
    wait_poll=0.005 wait_until 30 rewritten "$1"
}

heads_are() { # head1, head2, head3
    kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the rewrite"
    [ "$(head_of f1.bin)" = "$1" ] && [ "$(head_of f2.bin)" = "$2" ] && [ "$(head_of f3.bin)" = "$3" ]
}
# Waits until the three files begin as given, for up to 60 s.
expect_heads() { # what, head1, head2, head3
    wait_until 60 heads_are "$2" "$3" "$4" ||
        fail "$1: after 60 s the files begin '$(head_of f1.bin)' / '$(head_of f2.bin)' / '$(head_of f3.bin)', not '$2' / '$3' / '$4'"
}

# After a close request during the rewrite: the program must end within 60 s, with status 0
# and every file rewritten whole.
expect_ended_after_last_file() { # how it was closed
    wait_for_program_end 60 "$1"
    [ "$status" -eq 0 ] || fail "the program ended with status $status"
    for i in 1 2 3; do
        [ "$(head_of "f$i.bin")" = 'NEU X' ] &&
            [ "$(stat -c %s "$files/f$i.bin")" -eq "${sizes[i - 1]}" ] ||
            fail "closed during the rewrite: f$i.bin begins '$(head_of "f$i.bin")' and holds" \
                "$(stat -c %s "$files/f$i.bin") bytes, not 'NEU X' and ${sizes[i - 1]}"
    done
}
