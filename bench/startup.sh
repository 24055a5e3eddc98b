#!/usr/bin/env bash
# Time from starting the program to its window showing on a real X server, over several
# runs, beside a bare Qt window started the same way in turn with it (bare-window, next to
# this script's build, or PEER), and beside EARLIER, another build of the program, when given:
# each round starts each of them once, so a machine that others share weighs on all alike.
# Usage: bench/startup.sh PROGRAM [RUNS] [PEER] [EARLIER]
set -euo pipefail
program=$1
runs=${2:-10}
peer=${3:-$(dirname "$program")/../bench/bare-window}
earlier=${4:-}

work=$(mktemp -d)
# Xvfb picks a free display number itself and tells it once it listens.
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT
read -r -t 30 number <"$work/display" || { echo "Xvfb did not start" >&2; exit 1; }
display=":$number"
export DISPLAY=$display HOME=$work XDG_CONFIG_HOME=$work XDG_RUNTIME_DIR=$work
unset QT_QPA_PLATFORM

# time_start PROGRAM: milliseconds from its start to its first shown window.
time_start() {
    local start end pid status
    start=$(date +%s%N)
    "$1" >/dev/null 2>"$work/stderr" &
    pid=$!
    # xdotool's own --sync polls only twice a second: poll more often.
    until xdotool search --onlyvisible --name '^"Velmora"' >/dev/null 2>&1; do
        if ! kill -0 "$pid" 2>/dev/null; then
            wait "$pid" && status=0 || status=$?
            echo "$1 ended with status $status before it showed a window: $(cat "$work/stderr")" >&2
            exit 1
        fi
        if [ $(($(date +%s%N) - start)) -gt 30000000000 ]; then
            echo "$1 showed no window within 30 s" >&2
            exit 1
        fi
        sleep 0.005
    done
    end=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    echo $(((end - start) / 1000000))
}

# The value at the given fraction of the way through the sorted values.
quantile() { # fraction values...
    local fraction=$1
    shift
    printf '%s\n' "$@" | sort -n | sed -n "$(awk -v f="$fraction" -v n=$# 'BEGIN { i = int(f * (n - 1) + 1.5); print (i < 1 ? 1 : i) }')p"
}
median() {
    printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"
}
spread() {
    echo "quartiles $(quantile 0.25 "$@")-$(quantile 0.75 "$@") ms, range $(quantile 0 "$@")-$(quantile 1 "$@") ms"
}

times=()
peer_times=()
earlier_times=()
for _ in $(seq "$runs"); do
    times+=("$(time_start "$program")")
    [ -x "$peer" ] && peer_times+=("$(time_start "$peer")")
    [ -n "$earlier" ] && earlier_times+=("$(time_start "$earlier")")
done
echo "startup to first shown window, ms over $runs runs: $(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')"
echo "median: $(median "${times[@]}") ms; $(spread "${times[@]}")"
if [ ${#earlier_times[@]} -gt 0 ]; then
    echo "earlier build, ms: $(printf '%s\n' "${earlier_times[@]}" | sort -n | tr '\n' ' ')"
    echo "median: $(median "${earlier_times[@]}") ms; $(spread "${earlier_times[@]}")"
    if [ ${#peer_times[@]} -gt 0 ]; then
        echo "the earlier build takes $(awk -v a="$(median "${earlier_times[@]}")" -v b="$(median "${peer_times[@]}")" 'BEGIN { printf "%.2f", a / b }')x the bare window"
    fi
fi
if [ ${#peer_times[@]} -gt 0 ]; then
    echo "bare Qt window, ms: $(printf '%s\n' "${peer_times[@]}" | sort -n | tr '\n' ' ')"
    echo "median: $(median "${peer_times[@]}") ms; $(spread "${peer_times[@]}"); the program takes" \
        "$(awk -v a="$(median "${times[@]}")" -v b="$(median "${peer_times[@]}")" 'BEGIN { printf "%.2f", a / b }')x it"
fi
