#!/usr/bin/env bash
# Without a graphical session the built program says so in one German line on standard error
# and ends with status 1, before Qt starts, in the locale's encoding; a platform the user
# chose with QT_QPA_PLATFORM is tried as it is.
# Usage: no_display.sh PROGRAM LOCALES-FOLDER
set -euo pipefail
program=$1
locales=$2

# The work folder, fail(), which shows what the program wrote on standard error, and the
# clean-up; no X server is started.
. "$(dirname "$0")/x_session.sh"
export HOME="$work" XDG_CONFIG_HOME="$work/config" XDG_STATE_HOME="$work/state"
export XDG_RUNTIME_DIR="$work/run" LOCPATH="$locales"
mkdir -m 700 "$work/run"
head='Wandelwerk braucht eine grafische Sitzung (X11 oder Wayland), aber '

# Usage: refused LABEL LOCALE EXPECTED-TAIL [VARIABLE=VALUE...]
refused() {
    local label=$1 locale=$2 tail=$3 status=0
    shift 3
    env -u DISPLAY -u WAYLAND_DISPLAY -u WAYLAND_SOCKET -u QT_QPA_PLATFORM LC_ALL="$locale" "$@" \
        "$program" >"$work/out" 2>"$work/program.log" || status=$?
    [ "$status" -eq 1 ] || fail "$label: status $status, not 1"
    [ ! -s "$work/out" ] || fail "$label: wrote to standard output"
    [ "$(wc -l <"$work/program.log")" -eq 1 ] || fail "$label: not one line"
    local line
    line=$(iconv -f "$(LC_ALL=$locale locale charmap)" -t UTF-8 "$work/program.log") ||
        fail "$label: the line is not in the locale's encoding"
    [ "$line" = "$head$tail" ] || fail "$label: says \"$line\""
}

refused "neither variable" C.UTF-8 "weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt."
refused "an X server that is not there" C.UTF-8 \
    "der X-Server »:4711« (DISPLAY) antwortet nicht." DISPLAY=:4711
refused "a Wayland socket that is not there" C.UTF-8 \
    "der Wayland-Server »wayland-4711« (WAYLAND_DISPLAY) antwortet nicht." \
    WAYLAND_DISPLAY=wayland-4711
refused "neither server there" C.UTF-8 \
    "weder der X-Server »:4711« (DISPLAY) noch der Wayland-Server »wayland-4711« (WAYLAND_DISPLAY) antwortet." \
    DISPLAY=:4711 WAYLAND_DISPLAY=wayland-4711
refused "a Latin-9 locale" de_DE@euro "der X-Server »:4711« (DISPLAY) antwortet nicht." \
    DISPLAY=:4711

# The user's own platform choice is Qt's to try: offscreen needs no display. Qt's painting log
# tells when the window has been painted there.
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen QT_LOGGING_RULES=qt.widgets.painting=true \
    "$program" >"$work/out" 2>"$work/program.log" &
program_pid=$!
painted_offscreen() {
    kill -0 "$program_pid" 2>/dev/null || fail "with QT_QPA_PLATFORM=offscreen the program ended"
    grep -q 'Flushing top level QRegion(0,0 638x408)' "$work/program.log"
}
wait_for "the window painted on the offscreen platform" 30 painted_offscreen
echo "without a graphical session the program says so and ends with status 1"
