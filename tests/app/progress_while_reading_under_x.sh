#!/usr/bin/env bash
# Under a real X server: while "erstmal nur suchen" waits for a file that reads slowly (a FUSE
# file system that holds its reads until the test lets them go), the progress line on the
# screen names that file, before its reading has ended; then the search ends with its summary
# as ever.
# Usage: progress_while_reading_under_x.sh PROGRAM SLOW-FILES
set -euo pipefail
program=$(realpath "$1")
slow_files=$(realpath "$2")

. "$(dirname "$0")/x_session.sh"
# The program runs inside the mount: it ends first, then the file system goes.
mount=
unmount_and_clean_up() {
    rm -rf "$work/hold"
    if [ -n "$program_pid" ]; then
        kill "$program_pid" 2>/dev/null || true
        wait "$program_pid" 2>/dev/null || true
        program_pid=
    fi
    if [ -n "$mount" ]; then
        fusermount3 -u "$mount" 2>/dev/null || fusermount3 -uz "$mount" 2>/dev/null || true
        rmdir "$mount" 2>/dev/null || true
    fi
    cleanup
}
trap unmount_and_clean_up EXIT
start_x_server

# A short name first, then a long one: on the progress line the short path takes one visual
# line, the long one wraps onto the second, so the screen tells which of them it shows.
mount=$(mktemp -d /tmp/wwXXXXXX)
long=einsehrlangername-derdiezeileumbricht-undnochweiter.bin
mkdir "$work/hold"
touch "$work/hold/$long"
"$slow_files" "$mount" "$work/read.log" 10000 "$work/hold" a=1000 "$long=$((3 * 1000 * 1000))" \
    >"$work/fuse.log" 2>&1 &
mounted() { [ -f "$mount/a" ]; }
wait_until 30 mounted || fail "the slow file system did not mount within 30 s: $(cat "$work/fuse.log")"

use_private_folders
(cd "$mount" && exec "$program") >"$work/program.log" 2>&1 &
program_pid=$!
find_program_window

# Of the progress line's second visual line: how many pixels are dark, in per mille.
second_line_dark() {
    import -window root -crop "269x13+$((x0 + 218))+$((y0 + 105))" -depth 8 txt:- 2>/dev/null |
        awk -F'[(),]' 'NR > 1 { n++; if ($3 + $4 + $5 < 200) d++ } END { printf "%d\n", 1000 * d / n }'
}
first_line_dark() {
    import -window root -crop "269x13+$((x0 + 218))+$((y0 + 91))" -depth 8 txt:- 2>/dev/null |
        awk -F'[(),]' 'NR > 1 { n++; if ($3 + $4 + $5 < 200) d++ } END { printf "%d\n", 1000 * d / n }'
}

open_the_fields
search_only_for 'alt'

answer_file_dialog "\"a\" \"$long\"" 5

# The long file's second half is held: its name must come onto the screen while it is read.
long_name_shown() {
    [ "$(first_line_dark)" -ge 20 ] && [ "$(second_line_dark)" -ge 20 ]
}
wait_for "the long name on the progress line while its file is read" 30 long_name_shown
grep -qx "$long" "$work/read.log" 2>/dev/null && fail "the long file was read to its end while held"
echo "the progress line named the file being read while it was read"

# The search ends as ever: the progress line is hidden again once the file has been read.
rm "$work/hold/$long"
search_ended() {
    grep -qx "$long" "$work/read.log" 2>/dev/null && [ "$(first_line_dark)" -eq 0 ]
}
wait_for "the end of the search: the long file read and the progress line hidden" 30 search_ended
kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the search"
echo "the search ended with the progress line hidden"
