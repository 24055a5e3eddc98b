#!/usr/bin/env bash
# Starts the built program at twice the scale under a real X server of 1280 x 1024: the
# window, 1276 x 816 device pixels, would leave the screen at its usual place, so it must
# lie wholly inside it, moved no further than needed; START shows the strip drawn at twice
# the resolution, pixel for pixel. Then the close box ends it.
# Usage: scaled_under_x.sh PROGRAM X11-CLOSE START-STRIP@2x.bmp
set -euo pipefail
program=$1
x11_close=$2
start_strip=$3

. "$(dirname "$0")/x_session.sh"
start_x_server
export QT_SCALE_FACTOR=2
use_private_folders

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
wait_for_window '^"Velmora" -  Programm zum Ersetzen' "the program's window"
window=$found_window

# Sets x, y, w and h to the window's place and size in device pixels.
place() {
    read -r x y w h < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
}
placed_at_twice_the_size() {
    place
    [ "$w $h $x $y" = "1276 816 4 208" ]
}
wait_until 30 placed_at_twice_the_size ||
    fail "window is $w x $h device pixels at $x,$y, not 1276 x 816 moved just inside the screen (4,208)"

screen_pixel() { # x y on the screen -> "r,g,b"
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
strip_pixel() { # x y in the strip -> "r,g,b"
    /usr/bin/convert "$start_strip" -crop "1x1+$1+$2" -depth 8 txt:- |
        sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
# The first cell, centred on the 209 x 73 button at 40,128: from device pixel 84,256 of the
# window on. A picture scaled up from the natural strip would not match at odd pixels.
cell_x=$((x + 84)) cell_y=$((y + 256))
start_painted() {
    [ "$(screen_pixel $((cell_x + 200)) $((cell_y + 74)))" = "$(strip_pixel 200 74)" ]
}
wait_for "START to be painted" 30 start_painted
for at in "200 74" "301 41" "61 121" "101 75" "35 37"; do
    set -- $at
    [ "$(screen_pixel $((cell_x + $1)) $((cell_y + $2)))" = "$(strip_pixel "$1" "$2")" ] ||
        fail "START at $at shows $(screen_pixel $((cell_x + $1)) $((cell_y + $2))), the strip $(strip_pixel "$1" "$2")"
done

"$x11_close" "$window"
wait_for_program_end 30 "the close"
[ "$status" -eq 0 ] || fail "exit code $status"
echo "the program opened wholly on the screen at twice the scale"
