#!/usr/bin/env bash
# The window asked at 184,168 keeps its whole frame on the screen, the window manager's
# decorations included, on screens of 800x600, 1024x768 and 1280x1024 at the scales 1, 1.5 and
# 2, without a window manager and under openbox: where the frame fits, it lies wholly on the
# screen and moved no further than a device pixel's rounding beyond what is needed; where it
# cannot fit, its top-left corner is the screen's, so that the caption can be reached.
# Usage: keep_on_screen_under_x.sh PROGRAM
set -euo pipefail
program=$1

. "$(dirname "$0")/x_session.sh"
use_private_folders
stop_server() {
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
    wm_pid=
    kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
}

# Prints the frame's left, top, width and height in device pixels, once the window manager's
# frame (if any) is there and the window has stopped moving.
frame_of() {
    local window=$1 manager=$2 last= now extents
    for _ in $(seq 60); do
        extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
        if [ "$manager" = openbox ] && [ -z "$extents" ]; then
            sleep 0.05
            continue
        fi
        now=$(xwininfo -id "$window" | awk -v e="${extents:-0,0,0,0}" '
            BEGIN {split(e, m, ",")}
            /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
            /Width:/ {w=$2} /Height:/ {h=$2}
            END {print x - m[1], y - m[3], w + m[1] + m[2], h + m[3] + m[4]}')
        [ "$now" = "$last" ] && { echo "$now"; return; }
        last=$now
        sleep 0.1
    done
    echo "$last"
}

# Usage: check_axis WHAT ASKED START SIZE SCREEN SLACK, SLACK being a unit's device pixels
# rounded up
check_axis() {
    local what=$1 asked=$2 start=$3 size=$4 screen=$5 slack=$6
    if [ "$size" -gt "$screen" ]; then
        # A corner lies only on device pixels that whole units reach: at 1.5, 0 or 2 for the
        # client area, so 1 for a frame one pixel wider.
        [ "$start" -ge 0 ] && [ "$start" -lt "$slack" ] ||
            fail "$case: $what edge at $start, not at the screen's (frame $size of $screen)"
    elif [ $((asked + size)) -le "$screen" ]; then
        [ "$start" -eq "$asked" ] || fail "$case: $what edge at $start, moved from $asked although it fits"
    else
        [ "$start" -ge 0 ] && [ $((start + size)) -le "$screen" ] ||
            fail "$case: frame $start..$((start + size)) leaves the screen's $screen pixels ($what)"
        [ $((start + size)) -ge $((screen - slack)) ] ||
            fail "$case: frame ends at $((start + size)), moved further than needed from $screen ($what)"
    fi
}

for screen in 800x600 1024x768 1280x1024; do
    start_x_server "$screen"
    read -r screen_width screen_height <<<"${screen/x/ }"
    for manager in none openbox; do
        [ "$manager" = openbox ] && start_openbox
        for scale in 1 1.5 2; do
            case="$screen, scale $scale, window manager $manager"
            QT_SCALE_FACTOR=$scale "$program" >"$work/program.log" 2>&1 &
            program_pid=$!
            window=$(timeout 20 xdotool search --sync --name '^"Velmora" -  Programm zum Ersetzen' | head -n1) ||
                fail "$case: the window did not show"
            read -r left top width height < <(frame_of "$window" "$manager")
            slack=$(awk -v s="$scale" 'BEGIN {print (s == int(s)) ? s : int(s) + 1}')
            asked_left=$(awk -v s="$scale" 'BEGIN {printf "%d", 184 * s + 0.5}')
            asked_top=$(awk -v s="$scale" 'BEGIN {printf "%d", 168 * s + 0.5}')
            check_axis left "$asked_left" "$left" "$width" "$screen_width" "$slack"
            check_axis top "$asked_top" "$top" "$height" "$screen_height" "$slack"
            echo "$case: frame ${width}x$height at $left,$top"
            kill "$program_pid"
            wait "$program_pid" 2>/dev/null || true
            program_pid=
        done
    done
    stop_server
done
echo "the window's frame stays on the screen at every size and scale"
