#!/usr/bin/env bash
# Starts the built program at twice the scale under a real X server of 1280 x 1024: the
# window, 1276 x 816 device pixels, would leave the screen at its usual place, so it must
# lie wholly inside it, moved no further than needed. Then the close box ends it.
# Usage: scaled_under_x.sh PROGRAM X11-CLOSE
set -euo pipefail
program=$1
x11_close=$2

work=$(mktemp -d)
xvfb_pid=
program_pid=
cleanup() {
    [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    [ -s "$work/program.log" ] && sed 's/^/program: /' "$work/program.log" >&2
    exit 1
}

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 20 number <"$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$number" QT_SCALE_FACTOR=2
unset QT_QPA_PLATFORM
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_RUNTIME_DIR="$work/run"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"

"$program" >"$work/program.log" 2>&1 &
program_pid=$!
window=$(timeout 20 xdotool search --sync --name '^"Velmora" -  Programm zum Ersetzen' | head -n1) ||
    fail "the window did not show"

place() {
    xwininfo -id "$window" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
        /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}'
}
for _ in $(seq 50); do
    read -r x y w h < <(place)
    [ "$w $h" = "1276 816" ] && break
    sleep 0.1
done
[ "$w $h" = "1276 816" ] || fail "window is $w x $h device pixels, not 1276 x 816"
[ "$x $y" = "4 208" ] || fail "window at $x,$y: not moved just inside the screen (4,208)"

"$x11_close" "$window"
status=0
timeout 20 tail --pid="$program_pid" -f /dev/null || fail "the program did not end after close"
wait "$program_pid" || status=$?
program_pid=
[ "$status" -eq 0 ] || fail "exit code $status"
echo "the program opened wholly on the screen at twice the scale"
