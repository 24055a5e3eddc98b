#!/usr/bin/env bash
# Rounds of ending the program from outside under a real X server: the X server killed,
# SIGHUP, SIGTERM, its window destroyed (xdotool windowclose) or its X client killed (xkill),
# at a moment that moves from round to round (as soon as it started, with the window shown,
# while a search reads many large files on its read-ahead threads, while "suchen und
# ersetzen" writes the first or a later of four large files). Every round must end as
# documented, never with an abort: a lost X connection with status 1, a signal as that signal
# ends a program, a destroyed window as the close box, with 0 once the command has ended;
# every file exactly old or exactly new, no file rewritten after an old one (all of them after
# a destroyed window), and no journal left.
# Five rounds see every action once and every moment once; every five more bring each action
# at another moment (25 rounds: every action at every moment), the start-up one at a new time.
# Usage: end_from_outside_under_x.sh PROGRAM [ROUNDS], 5 unless given.
set -euo pipefail
program=$(realpath "$1")
rounds=${2:-5}

. "$(dirname "$0")/x_session.sh"
use_private_folders
export XDG_STATE_HOME="$work/state"
unset XDG_RUNTIME_DIR

files="$work/files"
mkdir -p "$files"
# Sparse, so they cost no disk, and read to their end like any other.
search_names='"klein.txt"'
printf 'kein Treffer\n' >"$files/klein.txt"
for i in $(seq -w 1 12); do
    truncate -s 4G "$files/g$i.bin"
    search_names="$search_names \"g$i.bin\""
done
size=$((8 << 20))
replace_names='"f1.bin" "f2.bin" "f3.bin" "f4.bin"'
# Text throughout, no zero byte, with the fragment at the start and at the end, so a file
# whose rewrite stopped part-way is neither old nor new.
make_reference() { # name head
    {
        printf '%s' "$2"
        head -c $((size - 2 * ${#2})) /dev/zero | tr '\0' 'x'
        printf '%s' "$2"
    } >"$work/$1"
}
make_reference old.bin 'alt X'
make_reference new.bin 'neu X'

click() { # client x, client y
    xdotool mousemove $((x0 + $1)) $((y0 + $2)) click 1
}

# Waits, for up to 30 s, until COMMAND... holds; fails at once when the program ends first.
# Usage: wait_in_round WHAT COMMAND...
holds_or_program_ended() {
    "$@" || ! kill -0 "$program_pid" 2>/dev/null
}
wait_in_round() {
    local what=$1
    shift
    wait_until 30 holds_or_program_ended "$@" || fail "round $round: waited 30 s for $what"
    kill -0 "$program_pid" 2>/dev/null || fail "round $round: the program ended while waiting for $what"
}
# The shell that starts the program has become the program.
started() {
    [ "$(readlink "/proc/$program_pid/exe")" = "$program" ]
}
holds_open() { # name pattern
    ls -l "/proc/$program_pid/fd" 2>/dev/null | grep -q "$files/$1"
}
rewritten() { # file
    [ "$(head -c 5 "$files/$1")" = 'neu X' ]
}

# The moment, by round: 0 right after the start, 1 the window shown, 2 the search reading,
# 3 the first file being rewritten, 4 the third.
start_round() {
    local moment=$1
    for i in 1 2 3 4; do cp --sparse=always "$work/old.bin" "$files/f$i.bin"; done
    rm -rf "$XDG_STATE_HOME"
    start_x_server
    (cd "$files" && exec "$program") >"$work/program.log" 2>&1 &
    program_pid=$!
    wait_in_round "the program to start" started
    if [ "$moment" -eq 0 ]; then
        # Not a wait for a state: the end comes at a time within its first second that moves
        # from round to round, while Qt connects, opens the window and reads its settings.
        sleep "0.$(printf '%03d' $((round * 317 % 1000)))"
        return
    fi
    find_program_window
    [ "$moment" -eq 1 ] && return
    open_the_fields
    if [ "$moment" -eq 2 ]; then
        search_only_for 'alt'
        answer_file_dialog "$search_names" 5
        wait_in_round "the search to read a large file" holds_open 'g[0-9]*.bin'
        return
    fi
    click 120 162 # edit2
    xdotool type --delay 20 'alt'
    click 120 202 # Edit3
    xdotool type --delay 20 'neu'
    click 120 304 # "suchen und ersetzen"
    answer_file_dialog "$replace_names" 5
    if [ "$moment" -eq 3 ]; then
        wait_in_round "the rewrite of f1.bin" rewritten f1.bin
    else
        wait_in_round "the rewrite of f3.bin" rewritten f3.bin
    fi
}

check_files() { # how, whether every file must be new
    local seen_old=
    new_files=0
    for i in 1 2 3 4; do
        if cmp -s "$files/f$i.bin" "$work/old.bin"; then
            [ "$2" = no ] || fail "$1: f$i.bin was left old"
            seen_old=f$i.bin
        elif cmp -s "$files/f$i.bin" "$work/new.bin"; then
            [ -z "$seen_old" ] || fail "$1: f$i.bin was rewritten after $seen_old was left old"
            new_files=$((new_files + 1))
        else
            fail "$1: f$i.bin is neither old nor new"
        fi
    done
    if [ -d "$XDG_STATE_HOME/wandelwerk" ] && [ -n "$(ls -A "$XDG_STATE_HOME/wandelwerk")" ]; then
        fail "$1: left in the state folder: $(ls -A "$XDG_STATE_HOME/wandelwerk")"
    fi
}

# The X server goes while Qt sets up its connection, the program's only one to it: at once
# (cut after no byte from the server) or later (around 10 kB Qt reads the screens, and crashed
# there). Either way the end is the lost display's: status 1 with the missing session's line,
# or Qt's line that the connection broke.
for cut in 0 4000 10000 11000 12000 20000; do
    how="the X server gone at start-up, after $cut bytes"
    start_x_server
    python3 "$(dirname "$0")/x_answers_once.py" "${DISPLAY#:}" "$cut" >"$work/once" &
    once_pid=$!
    display_listens() { [ -s "$work/once" ]; }
    wait_for "the display that answers once to listen" 30 display_listens
    once=$(cat "$work/once")
    status=0
    DISPLAY=":$once" LC_ALL=C.UTF-8 "$program" >"$work/program.log" 2>&1 || status=$?
    kill "$once_pid"
    wait "$once_pid" 2>/dev/null || true
    kill "$xvfb_pid" && wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    [ "$status" -eq 1 ] || fail "$how: status $status, not 1"
    missing="Wandelwerk braucht eine grafische Sitzung (X11 oder Wayland), aber der X-Server »:$once« (DISPLAY) antwortet nicht."
    log=$(cat "$work/program.log")
    [ "$log" = "$missing" ] || [[ $log == "The X11 connection broke"* ]] ||
        fail "$how: the program did not say so (not: $missing)"
    [ "$cut" -gt 0 ] || [ "$log" = "$missing" ] || fail "$how: not the missing session's line"
    echo "$how: status 1, ${log:0:40}..."
done

# Each action with the status it must end with.
actions=(x-server:1 SIGHUP:129 SIGTERM:143 windowclose:0 xkill:1)
for round in $(seq 0 $((rounds - 1))); do
    action=${actions[$((round % 5))]%:*}
    expected=${actions[$((round % 5))]#*:}
    # Every five rounds each action comes at another moment.
    moment=$(((round + round / 5) % 5))
    # Only a shown window can be destroyed.
    case $action in windowclose | xkill) [ "$moment" -gt 0 ] || moment=1 ;; esac
    how="round $round: $action at moment $moment"
    start_round "$moment"
    case $action in
    x-server) kill -KILL "$xvfb_pid" ;;
    windowclose) xdotool windowclose "$window" ;;
    xkill) xkill -id "$window" >/dev/null ;;
    *) kill -s "$action" "$program_pid" ;;
    esac
    wait_for_program_end 60 "$how"
    [ "$status" -eq "$expected" ] || fail "$how: status $status, not $expected"
    all_new=no
    [ "$action" = windowclose ] && [ "$moment" -ge 3 ] && all_new=yes
    check_files "$how" "$all_new"
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    echo "$how: status $status, files whole, $new_files of 4 rewritten"
done
