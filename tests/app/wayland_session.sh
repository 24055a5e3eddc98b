#!/usr/bin/env bash
# Starts the built program in a Wayland session (a headless Weston) that also has an X server,
# as XWayland gives one: with no platform chosen the window opens through X11 at its place;
# a platform the user chose is kept; an X server that does not answer leaves Wayland.
# Usage: wayland_session.sh PROGRAM
set -euo pipefail
program=$1

# The work folder and wait_until; the servers and programs here are this test's own.
. "$(dirname "$0")/x_session.sh"
pids=()
end_session() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    cleanup
}
trap end_session EXIT
fail() {
    echo "FAIL: $*" >&2
    for log in "$work"/*.log; do sed "s|^|$(basename "$log" .log): |" "$log" >&2; done
    exit 1
}

export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
pids+=($!)
read -r -t 30 number <"$work/display" || fail "Xvfb did not start within 30 s"
export DISPLAY=":$number"

weston --backend=headless-backend.so --socket=wayland-test --idle-time=0 >"$work/weston.log" 2>&1 &
pids+=($!)
weston_listens() { [ -S "$XDG_RUNTIME_DIR/wayland-test" ]; }
wait_until 30 weston_listens || fail "weston did not start within 30 s"
export WAYLAND_DISPLAY=wayland-test XDG_SESSION_TYPE=wayland
unset QT_QPA_PLATFORM

caption='^"Velmora" -  Programm zum Ersetzen'
"$program" >"$work/chosen-none.log" 2>&1 &
pids+=($!)
window=$(timeout 30 xdotool search --sync --name "$caption" | head -n1) ||
    fail "with no platform chosen the window did not open through X11 within 30 s"
read -r x y < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
[ "$x $y" = "184 168" ] || fail "window at $x,$y, not 184,168"
kill "${pids[-1]}"

# The client's protocol log tells when the program has given its window a title on Wayland.
titled_on_wayland() { # log
    grep -q 'xdg_toplevel@[0-9]*\.set_title(""Velmora" -  Programm zum Ersetzen' "$1"
}
expect_window_on_wayland() { # log, what
    wait_until 30 titled_on_wayland "$1" || {
        kill -0 "${pids[-1]}" 2>/dev/null && fail "$2: no window on Wayland within 30 s"
        fail "$2: the program ended"
    }
}

WAYLAND_DEBUG=client QT_QPA_PLATFORM=wayland "$program" >"$work/chosen-wayland.log" 2>&1 &
pids+=($!)
expect_window_on_wayland "$work/chosen-wayland.log" "with Wayland chosen"
[ -z "$(xdotool search --name "$caption" 2>/dev/null)" ] ||
    fail "the window opened through X11 although Wayland was chosen"
kill "${pids[-1]}"

# An X server that does not answer leaves Wayland, which does.
WAYLAND_DEBUG=client DISPLAY=:4711 "$program" >"$work/dead-x.log" 2>&1 &
pids+=($!)
expect_window_on_wayland "$work/dead-x.log" "with no X server answering"
# Qt tried X11 first and found no server: nothing for the user, who has a window.
! grep -e 'qt.qpa.xcb' -e '"xcb"' "$work/dead-x.log" ||
    fail "with no X server answering, Qt's words on X11 came through"
echo "in a Wayland session the window opens through X11 unless the user chose otherwise"
