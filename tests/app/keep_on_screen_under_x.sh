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

# Sets left, top, width and height to the frame's place and size in device pixels, the
# window manager's frame included.
measure_frame() {
    local extents
    extents=$(xprop -id "$window" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= //p' | tr -d ' ')
    read -r left top width height < <(xwininfo -id "$window" | awk -v e="${extents:-0,0,0,0}" '
        BEGIN {split(e, m, ",")}
        /Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2}
        END {print x - m[1], y - m[3], w + m[1] + m[2], h + m[3] + m[4]}')
}

# Usage: axis_fits WHAT ASKED START SIZE SCREEN SLACK, SLACK being a unit's device pixels
# rounded up; false, with the reason in why, when the frame lies wrong on that axis.
axis_fits() {
    local what=$1 asked=$2 start=$3 size=$4 screen=$5 slack=$6
    if [ "$size" -gt "$screen" ]; then
        # A corner lies only on device pixels that whole units reach: at 1.5, 0 or 2 for the
        # client area, so 1 for a frame one pixel wider.
        [ "$start" -ge 0 ] && [ "$start" -lt "$slack" ] ||
            { why="$what edge at $start, not at the screen's (frame $size of $screen)"; return 1; }
    elif [ $((asked + size)) -le "$screen" ]; then
        [ "$start" -eq "$asked" ] ||
            { why="$what edge at $start, moved from $asked although it fits"; return 1; }
    else
        [ "$start" -ge 0 ] && [ $((start + size)) -le "$screen" ] ||
            { why="frame $start..$((start + size)) leaves the screen's $screen pixels ($what)"; return 1; }
        [ $((start + size)) -ge $((screen - slack)) ] ||
            { why="frame ends at $((start + size)), moved further than needed from $screen ($what)"; return 1; }
    fi
}

# The frame lies as it must, once the window manager (if any) has framed the window and the
# program has moved it.
frame_kept_on_screen() {
    if ! viewable "$window"; then
        why="the window was not mapped"
        return 1
    fi
    if [ "$manager" = openbox ] && ! framed "$window"; then
        why="openbox did not frame the window"
        return 1
    fi
    measure_frame
    axis_fits left "$asked_left" "$left" "$width" "$screen_width" "$slack" &&
        axis_fits top "$asked_top" "$top" "$height" "$screen_height" "$slack"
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
            wait_for_window '^"Velmora" -  Programm zum Ersetzen' "$case: the window"
            window=$found_window
            slack=$(awk -v s="$scale" 'BEGIN {print (s == int(s)) ? s : int(s) + 1}')
            asked_left=$(awk -v s="$scale" 'BEGIN {printf "%d", 184 * s + 0.5}')
            asked_top=$(awk -v s="$scale" 'BEGIN {printf "%d", 168 * s + 0.5}')
            wait_until 30 frame_kept_on_screen || fail "$case, after 30 s: $why"
            echo "$case: frame ${width}x$height at $left,$top"
            kill "$program_pid"
            wait "$program_pid" 2>/dev/null || true
            program_pid=
        done
    done
    stop_server
done
echo "the window's frame stays on the screen at every size and scale"
