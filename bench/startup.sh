#!/usr/bin/env bash
# Time from starting the program to its window showing on a real X server, over several
# runs. Usage: bench/startup.sh PROGRAM [RUNS]
set -euo pipefail
program=$1
runs=${2:-10}

for n in $(seq 91 140); do
    [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || { display=":$n"; break; }
done
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
work=$(mktemp -d)
trap 'kill $xvfb_pid 2>/dev/null; rm -rf "$work"' EXIT
for _ in $(seq 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
export DISPLAY=$display HOME=$work XDG_CONFIG_HOME=$work XDG_RUNTIME_DIR=$work
unset QT_QPA_PLATFORM

times=()
for _ in $(seq "$runs"); do
    start=$(date +%s%N)
    "$program" >/dev/null 2>&1 &
    pid=$!
    # xdotool's own --sync polls only twice a second: poll more often.
    until xdotool search --onlyvisible --name '^"Velmora"' >/dev/null 2>&1; do sleep 0.005; done
    end=$(date +%s%N)
    kill "$pid"
    wait "$pid" 2>/dev/null || true
    times+=($(((end - start) / 1000000)))
done
sorted=$(printf '%s\n' "${times[@]}" | sort -n)
echo "startup to first shown window, ms over $runs runs: $(echo $sorted | tr '\n' ' ')"
echo "median: $(echo "$sorted" | sed -n "$(((runs + 1) / 2))p") ms"
