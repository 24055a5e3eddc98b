#!/usr/bin/env bash
# Time from starting the program to its first frame on a real X server, over several runs,
# beside a bare Qt window (bare-window, next to this script's build, or PEER), and beside
# EARLIER, another build of the program, when given. startup-watch (beside bare-window) starts
# each and takes the times from the X server itself: when it mapped the window, and when the
# window's pixels first showed what the program painted. Each round starts each program once,
# every other round in reverse order, after one start of each that is not counted, so a
# machine that others share and a cold page cache weigh on all alike. All run in the same
# environment: a fresh home, the same display and a session bus of their own (when
# dbus-daemon is there; without one, Qt would look for dbus-launch along PATH at each start).
# Usage: bench/startup.sh PROGRAM [RUNS] [PEER] [EARLIER]
set -euo pipefail
program=$1
runs=${2:-10}
peer=${3:-$(dirname "$program")/../bench/bare-window}
earlier=${4:-}
watch=$(dirname "$peer")/startup-watch
[ -x "$watch" ] || watch=$(dirname "$program")/../bench/startup-watch
[ -x "$watch" ] || { echo "startup-watch not found beside $peer" >&2; exit 1; }

work=$(mktemp -d)
# Xvfb picks a free display number itself and tells it once it listens.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
bus_pid=
trap 'kill $xvfb_pid $bus_pid 2>/dev/null; rm -rf "$work"' EXIT
read -r -t 30 number <"$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number" HOME=$work XDG_CONFIG_HOME=$work XDG_RUNTIME_DIR=$work
unset QT_QPA_PLATFORM DBUS_SESSION_BUS_ADDRESS AT_SPI_BUS_ADDRESS
if command -v dbus-daemon >/dev/null; then
    exec 4< <(dbus-daemon --session --nofork --print-address=1 --print-pid=1 2>/dev/null)
    read -r -t 30 DBUS_SESSION_BUS_ADDRESS <&4 && read -r -t 30 bus_pid <&4 ||
        { echo "dbus-daemon did not start" >&2; exit 1; }
    export DBUS_SESSION_BUS_ADDRESS
fi

names=(program)
programs=("$program")
if [ -x "$peer" ]; then
    names+=(bare)
    programs+=("$peer")
fi
if [ -n "$earlier" ]; then
    names+=(earlier)
    programs+=("$earlier")
fi
declare -A maps frames

# start INDEX: one timed start; "map frame" in microseconds.
start() {
    "$watch" '"Velmora"' "${programs[$1]}" 2>"$work/stderr" ||
        { echo "${programs[$1]}: $(cat "$work/stderr")" >&2; exit 1; }
}

for i in "${!programs[@]}"; do
    start "$i" >/dev/null
done
for round in $(seq "$runs"); do
    order=("${!programs[@]}")
    if [ $((round % 2)) -eq 0 ]; then
        order=($(printf '%s\n' "${order[@]}" | tac))
    fi
    for i in "${order[@]}"; do
        read -r map frame <<<"$(start "$i")"
        maps[$i]+="$map "
        frames[$i]+="$frame "
    done
done

# stats VALUES...: median, quartiles and range in milliseconds.
stats() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 / 1000 }
        function at(f) { i = int(f * (NR - 1) + 1.5); return v[i < 1 ? 1 : i] }
        END { printf "median %.1f ms, quartiles %.1f-%.1f, range %.1f-%.1f", at(0.5), at(0.25), at(0.75), at(0), at(1) }'
}
median() {
    printf '%s\n' "$@" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

echo "start to first frame (to the window's map), $runs runs each, $(uptime | sed 's/.*load/load/')"
for i in "${!programs[@]}"; do
    # shellcheck disable=SC2086
    echo "${names[$i]}: frame $(stats ${frames[$i]}); map $(stats ${maps[$i]})"
done
if [ -x "$peer" ]; then
    for i in "${!programs[@]}"; do
        [ "${names[$i]}" = bare ] && continue
        # shellcheck disable=SC2086
        echo "${names[$i]} takes $(awk -v a="$(median ${frames[$i]})" -v b="$(median ${frames[1]})" 'BEGIN { printf "%.2f", a / b }')x the bare window to the first frame," \
            "$(awk -v a="$(median ${maps[$i]})" -v b="$(median ${maps[1]})" 'BEGIN { printf "%.2f", a / b }')x to the map"
    done
fi
