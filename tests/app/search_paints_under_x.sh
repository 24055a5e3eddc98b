#!/usr/bin/env bash
# Under a real X server: while "erstmal nur suchen" reads many large files, the window keeps
# painting, and the progress line shows "durchsuche: …" before the pass has ended.
# Usage: search_paints_under_x.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")

. "$(dirname "$0")/x_session.sh"
start_x_server

# A small file first, then files whose reading takes seconds: sparse, so they cost no disk,
# and read to their end like any other.
files="$work/files"
mkdir -p "$files"
printf 'kein Treffer\n' >"$files/klein.txt"
names='"klein.txt"'
for i in $(seq -w 1 24); do
    truncate -s 2G "$files/g$i.bin"
    names="$names \"g$i.bin\""
done

use_private_folders
(cd "$files" && exec "$program") >"$work/program.log" 2>&1 &
program_pid=$!

find_program_window

# Of the progress line's pixels: how many are white, how many dark, in per cent.
progress_line() {
    import -window root -crop "273x33+$((x0 + 216))+$((y0 + 88))" -depth 8 txt:- 2>/dev/null |
        awk -F'[(),]' 'NR > 1 { n++; s = $3 + $4 + $5; if (s == 765) w++; else if (s < 200) d++ }
                       END { printf "%d %d\n", 100 * w / n, 100 * d / n }'
}

open_the_fields
search_only_for 'alt'

answer_file_dialog "$names" 5

# While the pass reads, the line shows on the white of its memo with dark text; once the pass
# has ended it is hidden again, so seeing it means it was painted during the pass.
progress_line_shown() {
    read -r white dark < <(progress_line)
    [ "$white" -ge 40 ] && [ "$dark" -ge 1 ]
}
wait_until 30 progress_line_shown ||
    fail "the progress line did not show within 30 s of the search (last: ${white}% white, ${dark}% dark)"
kill -0 "$program_pid" 2>/dev/null || fail "the program ended during the search"
echo "the progress line showed while the search read: ${white}% white, ${dark}% text"
