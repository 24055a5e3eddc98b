#!/usr/bin/env bash
# The main window and the file dialog under two real window managers, openbox and xfwm4: the
# main window keeps its task-bar entry (a normal window, not skipped by task bars); neither is
# resizable nor can be maximised, by the actions the window manager allows (_NET_WM_ALLOWED_ACTIONS). xfwm4
# honours the Motif hints in full: it allows no minimising either, and its frame shows the
# close box and its own shade button, no other. openbox keeps a minimise box on every normal
# window whatever the hints say, so there only resizing and maximising are checked.
# Usage: frame_under_window_managers.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")

. "$(dirname "$0")/x_session.sh"
use_private_folders

# Polls the command until it succeeds; after 30 s fails, saying what it waited for.
wait_until() { # what, command...
    local what=$1
    shift
    for _ in $(seq 300); do
        "$@" && return 0
        sleep 0.1
    done
    fail "waited 30 s for $what"
}
managed() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS _NET_FRAME_EXTENTS 2>/dev/null | grep -c '= ' | grep -qx 2; }
actions() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS | sed 's/.*= //'; }

# Usage: check_window WINDOW WHAT MANAGER
check_window() {
    local window=$1 what=$2 manager=$3 allowed action
    wait_until "$manager's frame around the $what" managed "$window"
    allowed=$(actions "$window")
    xprop -id "$window" _NET_WM_WINDOW_TYPE | grep -q '_NET_WM_WINDOW_TYPE_\(NORMAL\|DIALOG\)$' ||
        fail "$manager, $what: $(xprop -id "$window" _NET_WM_WINDOW_TYPE)"
    # The dialog, transient for the main window, shares its entry.
    [ "$what" != "main window" ] || ! xprop -id "$window" _NET_WM_STATE | grep -q SKIP_TASKBAR ||
        fail "$manager, $what: left out of the task bar"
    [[ $allowed == *_NET_WM_ACTION_CLOSE* ]] || fail "$manager, $what: no close box ($allowed)"
    for action in RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT; do
        [[ $allowed != *_NET_WM_ACTION_$action* ]] || fail "$manager, $what: allows $action ($allowed)"
    done
    if [ "$manager" = xfwm4 ]; then
        [[ $allowed != *_NET_WM_ACTION_MINIMIZE* ]] || fail "$manager, $what: allows MINIMIZE ($allowed)"
        check_xfwm4_buttons "$window" "$what"
    fi
    echo "$manager, $what: $allowed"
}

# xfwm4 draws each title button as a window of its own in the frame, mapped only when shown;
# right of the caption there must be two, the shade button and the close box.
check_xfwm4_buttons() { # window what
    local frame width buttons
    frame=$(xwininfo -id "$1" -tree | awk '/Parent window id/ {print $4}')
    width=$(xwininfo -id "$frame" | awk '/Width:/ {print $2}')
    buttons=0
    while read -r child geometry; do
        read -r w h x y <<<"$(sed 's/[x+]/ /g' <<<"$geometry")"
        [ "$y" -eq 0 ] && [ "$w" -gt 10 ] && [ "$w" -lt 40 ] && [ "$x" -gt $((width / 2)) ] || continue
        xwininfo -id "$child" | grep -q 'Map State: IsViewable' && buttons=$((buttons + 1))
    done < <(xwininfo -id "$frame" -children | awk '/^ +0x/ {print $1, $(NF-1)}')
    [ "$buttons" -eq 2 ] || fail "xfwm4, $2: $buttons buttons right of the caption, not shade and close"
}

start_manager() { # openbox | xfwm4
    if [ "$1" = openbox ]; then
        start_openbox --config-file /dev/null
        return
    fi
    # xfwm4 reads its settings over D-Bus; a private bus of its own keeps it to its defaults.
    dbus-run-session -- xfwm4 --compositor=off --sm-client-disable >"$work/xfwm4.log" 2>&1 &
    wm_pid=$!
    wait_until "xfwm4 to manage the screen (log: $(cat "$work/xfwm4.log"))" \
        sh -c "xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'"
}

for manager in openbox xfwm4; do
    start_x_server
    start_manager "$manager"
    (cd "$work" && exec "$program") >"$work/program.log" 2>&1 &
    program_pid=$!
    find_program_window
    check_window "$window" "main window" "$manager"

    open_the_fields
    xdotool mousemove $((x0 + 120)) $((y0 + 248)) click 1 # "erstmal nur suchen"
    dialog=$(timeout 30 xdotool search --sync --onlyvisible --name 'zu durchsuchende Dateien' | head -n1) ||
        fail "$manager: the file dialog did not show"
    check_window "$dialog" "file dialog" "$manager"

    kill "$program_pid"
    wait "$program_pid" 2>/dev/null || true
    program_pid=
    kill "$wm_pid" 2>/dev/null && wait "$wm_pid" 2>/dev/null || true
    wm_pid=
    kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
done
echo "both windows have a close box and no maximise box under openbox and xfwm4"
