#!/usr/bin/env bash
# On a screen of 1024 x 768 under openbox, at the scale given (1.5 or 2), the window with its
# frame lies wholly on the screen: at 2 it would not fit, so it is drawn at 1.5, the largest
# scale at which it does. Every control is inside the window: START and "aha !" answer clicks
# at their places at that scale, the fields show, and the frame's own close box ends the
# program.
# Usage: fits_small_screen_under_x.sh PROGRAM SCALE
set -euo pipefail
program=$1
export QT_SCALE_FACTOR=$2
drawn_at=1.5

. "$(dirname "$0")/x_session.sh"
start_x_server 1024x768
use_private_folders
start_openbox --config-file /dev/null

unit() { # units -> device pixels at the scale the window is drawn at
    awk -v u="$1" -v s="$drawn_at" 'BEGIN {printf "%d", u * s + 0.5}'
}
screen_pixel() { # x y -> "r,g,b"
    import -window root -crop "1x1+$1+$2" -depth 8 txt:- 2>/dev/null |
        sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
window=$(timeout 30 xdotool search --sync --name '^"Velmora" -  Programm zum Ersetzen' | head -n1) ||
    fail "the window did not show"
framed() { xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '= '; }
wait_for "openbox's frame around the window" 30 framed
client() { xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
    /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'; }
drawn_small_enough() { read -r x y w h < <(client) && [ "$w $h" = "$(unit 638) $(unit 408)" ]; }
wait_for "the window at $(unit 638) x $(unit 408) device pixels (scale $drawn_at), not $(client)" 30 \
    drawn_small_enough
read -r left right top bottom < <(xprop -id "$window" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,/ /g')
on_screen() {
    read -r x y w h < <(client) &&
        [ $((x - left)) -ge 0 ] && [ $((y - top)) -ge 0 ] &&
        [ $((x + w + right)) -le 1024 ] && [ $((y + h + bottom)) -le 768 ]
}
wait_for "the whole frame on the screen (window $(client), frame $left,$right,$top,$bottom)" 30 on_screen
read -r x y w h < <(client)
echo "scale $QT_SCALE_FACTOR: window ${w}x$h at $x,$y, frame on the screen"

# START, then "aha !", at their places at the drawn scale: the search field shows, white.
white_at() { [ "$(screen_pixel "$1" "$2")" = "255,255,255" ]; }
field_x=$((x + $(unit 120))) field_y=$((y + $(unit 162)))
xdotool mousemove $((x + $(unit 144))) $((y + $(unit 164))) click 1
# "aha !" is clicked again until the intro has come and gone: the first click may come before it.
fields_shown() {
    white_at "$field_x" "$field_y" && return 0
    xdotool mousemove $((x + $(unit 424))) $((y + $(unit 288))) click 1
    return 1
}
wait_poll=0.1 wait_for "the search field after START and \"aha !\"" 30 fields_shown

# The close box lies inside the frame's top-right corner, left of its right edge.
xdotool mousemove $((x + w + right - 10)) $((y - top + 10)) click 1
status=0
timeout 30 tail --pid="$program_pid" -f /dev/null || fail "the frame's close box did not end the program"
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "exit code $status"
echo "every control was reached on the screen, and the close box ended the program"
