#!/usr/bin/env bash
# The Windows program under Wine, driven by mouse and keyboard on the X server of the Windows
# test run: START, "aha !", a fragment and its replacement, "suchen und ersetzen" through the
# real Windows file dialog with a typed folder and several quoted names, the files checked
# byte for byte; then a read-only file, refused with the error box; then a name code page 1252
# cannot spell, refused with the error box, it and its look-alike untouched; then the close box.
# With WANDELWERK_TEST_DPI the prefix has that scale: the window is laid out at it, and every
# place clicked is scaled with it.
# Usage: windows_end_to_end.sh PROGRAM.exe   (DISPLAY and WINEPREFIX set by the test run)
set -euo pipefail
program=$(realpath "$1")
[ -n "${DISPLAY:-}" ] || { echo "no X server (DISPLAY)" >&2; exit 1; }

# The work folder, fail() and the clean-up of the X tests; the X server is the test run's.
. "$(dirname "$0")/x_session.sh"

# A shown window of that name other than the one given (Wine keeps a closed window's X window
# for a while); empty after 30 s.
shown_window() { # name pattern, window to pass over
    local found
    for _ in $(seq 150); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${2:-none}" | head -n1) &&
            [ -n "$found" ] && { echo "$found"; return; }
        sleep 0.2
    done
}

files="$work/files"
mkdir -p "$files"
printf 'alt vorne, alt hinten\r\n' >"$files/a.htm"
printf 'nichts zu tun\r\n' >"$files/b.htm"
printf '%s' 'altaltalt' >"$files/c.htm"
printf 'alt\n' >"$files/schreibgeschuetzt.htm"
# A name code page 1252 cannot spell, made on this side, and the look-alike the ANSI spelling
# would give.
printf 'alt\n' >"$files/Łódź.htm"
printf 'alt\n' >"$files/Lodz.htm"
chmod 0444 "$files/schreibgeschuetzt.htm"
folder="Z:$(printf '%s' "$files" | tr '/' '\\')"

(cd "$work" && exec wine "$program") >"$work/program.log" 2>&1 &
program_pid=$!

caption='^"Velmora" -  Programm zum Ersetzen von Fragmenten in beliebigen Dateien\.$'
window=$(shown_window "$caption")
[ -n "$window" ] || fail "the window did not show under its caption"
sleep 1
# Without a window manager, Wine draws the frame inside the X window: the client area starts
# below the caption.
read -r x0 y0 < <(xwininfo -id "$window" |
    awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
read -r width height < <(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w, h}')
dpi=${WANDELWERK_TEST_DPI:-96}
scaled() { echo $((($1 * dpi + 48) / 96)); }
client_width=$(scaled 638) client_height=$(scaled 408)
border=$(((width - client_width) / 2))
[ "$border" -ge 0 ] && [ "$border" -le 12 ] && [ "$height" -gt "$client_height" ] ||
    fail "the window is $width x $height, not a frame around $client_width x $client_height"
cx=$((x0 + border))
cy=$((y0 + height - client_height - border))

click() { # client x, client y at 96 dpi
    xdotool mousemove $((cx + $(scaled "$1"))) $((cy + $(scaled "$2"))) click 1
    sleep 0.4
}
type_into() { # client x, client y, text
    click "$1" "$2"
    xdotool type --delay 30 "$3"
}
focus() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
}

# The file dialog: the folder first, then the names, quoted, in one line.
last_dialog=
choose_files() { # names...
    local dialog
    dialog=$(shown_window 'zu durchsuchende Dateien' "$last_dialog")
    [ -n "$dialog" ] || fail "the file dialog did not show"
    last_dialog=$dialog
    sleep 1
    focus "$dialog"
    xdotool type --delay 10 "$folder"
    xdotool key Return
    sleep 0.8
    # Slowly: xdotool types a character outside the keyboard map by remapping a key for it.
    xdotool type --delay 40 "$*"
    xdotool key Return
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name 'zu durchsuchende Dateien' 2>/dev/null |
            grep -qx "$dialog" || return 0
        sleep 0.1
    done
    fail "the file dialog did not close"
}

focus "$window"
click 144 164 # START
click 424 288 # "aha !"
type_into 120 162 'alt'
type_into 120 202 'neu!'
click 120 304 # "suchen und ersetzen"
choose_files '"a.htm" "b.htm" "c.htm"'

expect() { # file, exact content
    local expected="$work/expected"
    printf '%s' "$2" >"$expected"
    for _ in $(seq 100); do
        cmp -s "$files/$1" "$expected" && return 0
        sleep 0.1
    done
    fail "$1 holds $(od -c "$files/$1" | head -3)"
}
expect a.htm $'neu! vorne, neu! hinten\r\n'
expect b.htm $'nichts zu tun\r\n'
expect c.htm 'neu!neu!neu!'
echo "the three chosen files hold what they should"

# "danke", then "erstmal nur suchen" over the read-only file: the error box.
sleep 1
focus "$window"
click 556 104 # "danke"
click 120 248 # "erstmal nur suchen"
choose_files '"schreibgeschuetzt.htm"'
box=$(shown_window '^Wandelwerk$')
[ -n "$box" ] || fail "no error box for the read-only file"
echo "the read-only file was refused with the error box"
focus "$box"
xdotool key Return
sleep 1
cmp -s "$files/schreibgeschuetzt.htm" <(printf 'alt\n') || fail "the read-only file changed"

# "suchen und ersetzen" over the name 1252 cannot spell: refused with the error box, neither
# that file nor its look-alike touched.
focus "$window"
click 120 304 # "suchen und ersetzen"
choose_files '"Łódź.htm"'
box=$(shown_window '^Wandelwerk$' "$box")
[ -n "$box" ] || fail "no error box for the name outside the code page"
echo "the name outside the code page was refused with the error box"
focus "$box"
xdotool key Return
sleep 1
for name in Łódź.htm Lodz.htm; do
    cmp -s "$files/$name" <(printf 'alt\n') || fail "$name changed"
done

focus "$window"
xdotool key alt+F4
for _ in $(seq 100); do
    kill -0 "$program_pid" 2>/dev/null || break
    sleep 0.1
done
kill -0 "$program_pid" 2>/dev/null && fail "the program did not end after the close box"
status=0
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "the program ended with status $status"
echo "the program ended with status 0"
