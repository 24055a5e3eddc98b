#!/usr/bin/env bash
# Starts the built program in a Wayland session (a headless Weston) that also has an X server,
# as XWayland gives one: with no platform chosen the window opens through X11 at its place;
# a platform the user chose is kept; an X server that does not answer leaves Wayland. Usage: wayland_session.sh PROGRAM
set -euo pipefail
program=$1

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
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
read -r -t 20 number <"$work/display" || fail "Xvfb did not start"
export DISPLAY=":$number"

weston --backend=headless-backend.so --socket=wayland-test --idle-time=0 >"$work/weston.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do
    [ -S "$XDG_RUNTIME_DIR/wayland-test" ] && break
    sleep 0.05
done
[ -S "$XDG_RUNTIME_DIR/wayland-test" ] || fail "weston did not start"
export WAYLAND_DISPLAY=wayland-test XDG_SESSION_TYPE=wayland
unset QT_QPA_PLATFORM

caption='^"Velmora" -  Programm zum Ersetzen'
"$program" >"$work/chosen-none.log" 2>&1 &
pids+=($!)
window=$(timeout 20 xdotool search --sync --name "$caption" | head -n1) ||
    fail "with no platform chosen the window did not open through X11"
read -r x y < <(xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
[ "$x $y" = "184 168" ] || fail "window at $x,$y, not 184,168"
kill "${pids[-1]}"

QT_QPA_PLATFORM=wayland "$program" >"$work/chosen-wayland.log" 2>&1 &
pids+=($!)
sleep 1.5
kill -0 "${pids[-1]}" 2>/dev/null || fail "the program did not run on Wayland when chosen"
[ -z "$(xdotool search --name "$caption" 2>/dev/null)" ] ||
    fail "the window opened through X11 although Wayland was chosen"
kill "${pids[-1]}"

# An X server that does not answer leaves Wayland, which does.
DISPLAY=:4711 "$program" >"$work/dead-x.log" 2>&1 &
pids+=($!)
sleep 1.5
kill -0 "${pids[-1]}" 2>/dev/null || fail "with no X server answering the program did not run on Wayland"
echo "in a Wayland session the window opens through X11 unless the user chose otherwise"
