#!/usr/bin/env bash
# Runs the built program under a real X server, as a user would: START pressed by a screen
# reader over AT-SPI, "aha !", typing the fragment and the replacement, "suchen und ersetzen"
# through the real dialog, then the close box.
# Usage: under_x_server.sh PROGRAM X11-CLOSE START-STRIP.bmp
set -euo pipefail
# A private session bus of its own, on which the accessibility bus starts.
if [ -z "${UNDER_X_SESSION_BUS:-}" ]; then
    UNDER_X_SESSION_BUS=1 exec dbus-run-session -- "$0" "$@" 2> >(grep -v 'fd limit' >&2)
fi
program=$1
x11_close=$2
start_strip=$3
here=$(cd "$(dirname "$0")" && pwd)
caption='"Velmora" -  Programm zum Ersetzen von Fragmenten in beliebigen Dateien.'

. "$here/x_session.sh"
start_x_server

files="$work/files"
mkdir -p "$files"
printf 'alt eins alt\n' >"$files/a.htm"
printf 'kein Treffer\n' >"$files/b.htm"
printf 'kein\0alt' >"$files/c.htm"
printf 'noch alt' >"$files/d.htm"

use_private_folders
# As a screen reader does when it starts: switch accessibility on for the session. The
# accessibility bus starts on demand with this test's folders and display.
dbus-update-activation-environment HOME XDG_CONFIG_HOME XDG_RUNTIME_DIR DISPLAY
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.freedesktop.DBus.Properties.Set org.a11y.Status IsEnabled '<true>' >/dev/null ||
    fail "the accessibility bus did not start"
# Options Qt would act on must change nothing: the command line is ignored.
(cd "$files" && exec "$program" -platform offscreen -reverse --ignored-argument) >"$work/program.log" 2>&1 &
program_pid=$!

find_program_window
[ "$x0 $y0" = "184 168" ] || fail "window at $x0,$y0, not 184,168"
# Docks group the window with its launcher de.velmora.wandelwerk.desktop by its class.
wm_class=$(xprop -id "$window" WM_CLASS)
[ "$wm_class" = 'WM_CLASS(STRING) = "wandelwerk", "de.velmora.wandelwerk"' ] ||
    fail "window class: $wm_class"

strip_pixel() { # x y in the START strip -> "r,g,b"
    /usr/bin/convert "$start_strip" -crop "1x1+$1+$2" -depth 8 txt:- |
        sed -n '2s/.*(\([0-9]*\),\([0-9]*\),\([0-9]*\).*/\1,\2,\3/p'
}

# The margin around the background picture shows the desktop colour, teal.
for at in "5 5" "630 400" "8 200" "300 395"; do
    [ "$(pixel $at)" = "0,128,128" ] || fail "margin pixel at $at is $(pixel $at), not teal"
done
# The first cell of the strip, centred on the 209 x 73 button at 40,128.
for at in "100 37" "150 20" "30 60"; do
    set -- $at
    [ "$(pixel $((40 + 2 + $1)) $((128 + $2)))" = "$(strip_pixel "$1" "$2")" ] ||
        fail "START cell pixel $at shows $(pixel $((40 + 2 + $1)) $((128 + $2)))"
done
start_look=$(region 60 140 160 50)

/usr/bin/python3 "$here/screen_reader.py" "$caption" || fail "a screen reader cannot use the start screen"
wait_for "the intro to replace START on the screen" 30 intro_shown

xdotool mousemove $((x0 + 128 + 296)) $((y0 + 88 + 200)) click 1 # "aha !"
wait_for "the fields after \"aha !\"" 30 fields_shown

xdotool mousemove $((x0 + 120)) $((y0 + 162)) click 1 # edit2
xdotool type --delay 20 'alt'
xdotool mousemove $((x0 + 120)) $((y0 + 202)) click 1 # Edit3
xdotool type --delay 20 'neu'
xdotool mousemove $((x0 + 120)) $((y0 + 304)) click 1 # "suchen und ersetzen"

answer_file_dialog '"a.htm" "b.htm" "c.htm" "d.htm"' 20

wait_for "the end of the command" 30 danke_shown
[ "$(cat "$files/a.htm")" = "neu eins neu" ] || fail "a.htm was not rewritten: $(cat "$files/a.htm")"
[ "$(cat "$files/b.htm")" = "kein Treffer" ] || fail "b.htm changed"
cmp -s "$files/c.htm" <(printf 'kein\0alt') || fail "c.htm changed"
[ "$(cat "$files/d.htm")" = "noch neu" ] || fail "d.htm was not rewritten"

"$x11_close" "$window"
wait_for_program_end 30 "the close"
[ "$status" -eq 0 ] || fail "exit code $status; log: $(cat "$work/program.log")"
echo "the program ran under X, rewrote the found files and ended with 0"
