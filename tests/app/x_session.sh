# Sourced by the tests that run the built program under a real X server (and by the one
# without any): a work folder that goes with the test, fail(), which shows the program's log,
# a private Xvfb and window manager, private settings folders, finding the window and
# answering the file dialog, opening the fields and a plain search.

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
        if read -r -t 20 number <"$work/display"; then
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
# the server at once is started again. Usage: start_openbox [ARGS...]
start_openbox() {
    local attempt server
    for attempt in 1 2 3; do
        openbox --sm-disable "$@" >"$work/openbox.log" 2>&1 &
        wm_pid=$!
        for _ in $(seq 100); do
            xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return
            kill -0 "$wm_pid" 2>/dev/null || break
            sleep 0.05
        done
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

# Waits for the program's window; sets window, and x0 and y0 to the top-left corner of its
# client area, which is the window's own place when no window manager draws a frame.
find_program_window() {
    window=$(timeout 20 xdotool search --sync --name '^"Velmora" -  Programm zum Ersetzen' | head -n1) ||
        fail "the window did not show"
    sleep 0.5
    read -r x0 y0 < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
}

# Waits for the file dialog and answers it with NAMES, typed DELAY milliseconds apart.
# Usage: answer_file_dialog NAMES DELAY
answer_file_dialog() {
    local dialog
    dialog=$(timeout 20 xdotool search --sync --name 'zu durchsuchende Dateien' | head -n1) ||
        fail "the file dialog did not show"
    sleep 1
    xdotool windowfocus --sync "$dialog" 2>/dev/null || true
    xdotool type --delay "$2" "$1"
    sleep 0.3
    xdotool key Return
}

# START, then "aha !": the fields show.
open_the_fields() {
    xdotool mousemove $((x0 + 144)) $((y0 + 164)) click 1 # START
    sleep 0.5
    xdotool mousemove $((x0 + 128 + 296)) $((y0 + 88 + 200)) click 1 # "aha !"
    sleep 0.5
}

# Types the fragment into the empty search field, then clicks "erstmal nur suchen".
search_only_for() { # fragment
    xdotool mousemove $((x0 + 120)) $((y0 + 162)) click 1 # edit2
    xdotool type --delay 20 "$1"
    xdotool mousemove $((x0 + 120)) $((y0 + 248)) click 1 # "erstmal nur suchen"
}
