# Sourced by the tests that run the built program under a real X server (and by the one
# without any): a work folder that goes with the test, fail(), which shows the program's log,
# waiting for a state, a private Xvfb and window manager, private settings folders, finding
# the window and answering the file dialog, opening the fields and a plain search.

work=$(mktemp -d)
xvfb_pid=
program_pid=
wm_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/program.log" ] && sed 's/^/program: /' "$work/program.log" >&2
    exit 1
}

# Tries COMMAND... every wait_poll seconds (a twentieth unless set) until it succeeds (true) or
# DEADLINE seconds have passed (false). COMMAND runs in this shell, so it may set variables for
# the caller's message. Usage: [wait_poll=SECONDS] wait_until DEADLINE COMMAND...
wait_until() {
    local deadline=$((SECONDS + $1))
    shift
    until "$@"; do
        [ "$SECONDS" -lt "$deadline" ] || return 1
        sleep "${wait_poll:-0.05}"
    done
}

# The same, failing with what it waited for when the deadline has passed.
# Usage: wait_for DESCRIPTION DEADLINE COMMAND...
wait_for() {
    local what=$1 seconds=$2
    shift 2
    wait_until "$seconds" "$@" || fail "waited $seconds s for $what"
}

# The server picks a display number that no other server uses and tells it on a pipe. Two
# servers starting at once can pick the same number, and the one that loses ends at once: it
# is started again.
# Usage: start_x_server [WIDTHxHEIGHT], 1280x1024 unless given.
start_x_server() {
    local attempt
    for attempt in 1 2 3 4 5; do
        rm -f "$work/display"
        mkfifo "$work/display"
        Xvfb -displayfd 3 -screen 0 "${1:-1280x1024}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
        xvfb_pid=$!
        if read -r -t 30 number <"$work/display"; then
            export DISPLAY=":$number"
            unset QT_QPA_PLATFORM
            return
        fi
        kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
        sleep "0.$((RANDOM % 5 + 1))"
    done
    fail "Xvfb did not start: $(cat "$work/xvfb.log")"
}

# Starts openbox (with ARGS) and waits until it manages the screen; one that could not reach
# the server and ended is started again. Usage: start_openbox [ARGS...]
openbox_manages_or_ended() {
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' || ! kill -0 "$wm_pid" 2>/dev/null
}
start_openbox() {
    local attempt server
    for attempt in 1 2 3; do
        openbox --sm-disable "$@" >"$work/openbox.log" 2>&1 &
        wm_pid=$!
        wait_until 30 openbox_manages_or_ended && kill -0 "$wm_pid" 2>/dev/null && return
        kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
        wm_pid=
        sleep 0.5
    done
    kill -0 "$xvfb_pid" 2>/dev/null && server=running || server="gone: $(cat "$work/xvfb.log")"
    fail "openbox did not start: $(cat "$work/openbox.log"); the X server is $server"
}

use_private_folders() {
    export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
    mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# Waits, for up to DEADLINE seconds, for the program to end; sets status to its exit status.
# Usage: wait_for_program_end DEADLINE WHAT-ENDS-IT
wait_for_program_end() {
    timeout "$1" tail --pid="$program_pid" -f /dev/null || fail "waited $1 s for the program to end after $2"
    status=0
    wait "$program_pid" || status=$?
    program_pid=
}

pixel() { # x y in the client area -> "r,g,b"
    import -window root -crop "1x1+$((x0 + $1))+$((y0 + $2))" -depth 8 txt:- 2>/dev/null |
        sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}
region() { # x y w h in the client area -> a checksum of the pixels
    import -window root -crop "$3x$4+$((x0 + $1))+$((y0 + $2))" -depth 8 rgb:- 2>/dev/null | md5sum
}

viewable() { # window
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'
}
framed() { # window: the window manager's frame is around it
    xprop -id "$1" _NET_FRAME_EXTENTS 2>/dev/null | grep -q ' = '
}
# Waits, for up to 30 s, for a window whose name matches PATTERN; sets found_window.
# Usage: wait_for_window PATTERN WHAT
wait_for_window() {
    found_window=$(timeout 30 xdotool search --sync --name "$1" | head -n1) || fail "waited 30 s for $2"
}

# The margin shows the desktop colour, teal, and START its strip once the window has painted.
start_screen_painted() {
    [ "$(pixel 5 5)" = "0,128,128" ] && [ "$(pixel 144 164)" != "0,0,0" ]
}
# Waits for the program's window to show the start screen; sets window, and x0 and y0 to the
# top-left corner of its client area, which is the window's own place when no window manager
# draws a frame.
find_program_window() {
    wait_for_window '^"Velmora" -  Programm zum Ersetzen' "the program's window"
    window=$found_window
    wait_for "the program's window to be mapped" 30 viewable "$window"
    [ -z "$wm_pid" ] || wait_for "the window manager's frame around the window" 30 framed "$window"
    read -r x0 y0 < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    wait_for "the start screen to be painted" 30 start_screen_painted
}

has_focus() { # window: it holds the keyboard focus
    [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]
}
# Waits for the file dialog and answers it with NAMES, typed DELAY milliseconds apart.
# Usage: answer_file_dialog NAMES DELAY
answer_file_dialog() {
    local dialog
    wait_for_window 'zu durchsuchende Dateien' "the file dialog"
    dialog=$found_window
    wait_for "the file dialog to be mapped" 30 viewable "$dialog"
    timeout 30 xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    wait_for "the keyboard focus on the file dialog" 30 has_focus "$dialog"
    xdotool type --delay "$2" "$1"
    xdotool key Return
}

fields_shown() {
    [ "$(pixel 120 162)" = "255,255,255" ] && [ "$(pixel 120 202)" = "255,255,255" ]
}
intro_shown() { # the START button's picture has gone
    [ "$(region 60 140 160 50)" != "$start_look" ]
}
# START, then "aha !": the fields show.
open_the_fields() {
    start_look=$(region 60 140 160 50)
    xdotool mousemove $((x0 + 144)) $((y0 + 164)) click 1 # START
    wait_for "the intro after START" 30 intro_shown
    xdotool mousemove $((x0 + 128 + 296)) $((y0 + 88 + 200)) click 1 # "aha !"
    wait_for "the fields after \"aha !\"" 30 fields_shown
}

# A command has ended once "danke" shows: its border at both ends, beside the white of the
# summary line and the teal margin. The file dialog covers all three: its pixels stay on the
# screen after it has closed until the window has painted its own again.
danke_border_shown() {
    [ "$(pixel 512 104)" = "151,149,143" ] && [ "$(pixel 600 104)" = "151,149,143" ]
}
danke_shown() {
    danke_border_shown && [ "$(pixel 220 60)" = "255,255,255" ] && [ "$(pixel 5 5)" = "0,128,128" ]
}

# Types the fragment into the empty search field, then clicks "erstmal nur suchen".
search_only_for() { # fragment
    xdotool mousemove $((x0 + 120)) $((y0 + 162)) click 1 # edit2
    xdotool type --delay 20 "$1"
    xdotool mousemove $((x0 + 120)) $((y0 + 248)) click 1 # "erstmal nur suchen"
}
