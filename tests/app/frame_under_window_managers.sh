#!/usr/bin/env bash
# The main window and the file dialog under two real window managers, openbox and xfwm4: the
# main window keeps its task-bar entry (a normal window, not skipped by task bars); neither is
# resizable nor can be maximised, by the actions the window manager allows
# (_NET_WM_ALLOWED_ACTIONS). xfwm4 honours the Motif hints in full: it allows no minimising
# either, and its frame shows the close box and its own shade button, no other. openbox draws
# its minimise and maximise boxes on every normal window whatever the hints say; there the
# maximise box is pressed as a user would, and the window must keep its size.
# Usage: frame_under_window_managers.sh PROGRAM
set -euo pipefail
program=$(realpath "$1")

. "$(dirname "$0")/x_session.sh"
use_private_folders

managed() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS _NET_FRAME_EXTENTS 2>/dev/null | grep -c '= ' | grep -qx 2; }
actions() { xprop -id "$1" _NET_WM_ALLOWED_ACTIONS | sed 's/.*= //'; }

# Usage: check_window WINDOW WHAT MANAGER
check_window() {
    local window=$1 what=$2 manager=$3 allowed action
    wait_for "$manager's frame around the $what" 30 managed "$window"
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
    elif [ "$what" = "main window" ]; then
        press_openbox_maximise_box "$window"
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

# The title buttons of openbox's frame right of the caption, left to right, as "x y" of their
# centres on the screen: openbox's own layout (no configuration) puts minimise, maximise and
# close there.
openbox_buttons_right() { # window
    local frame title fx fy
    frame=$(xwininfo -id "$1" -tree | awk '/Parent window id/ {print $4}')
    read -r fx fy < <(xwininfo -id "$frame" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
    for title in $(xwininfo -id "$frame" -children | awk '/^ +0x/ {print $1}'); do
        xwininfo -id "$title" -children | awk '/^ +0x/ {print $1}' | while read -r child; do
            xwininfo -id "$child" | awk -v fx="$fx" -v fy="$fy" '
                /Absolute upper-left X/ {x = $4} /Absolute upper-left Y/ {y = $4}
                /Width:/ {w = $2} /Height:/ {h = $2} /Map State: IsViewable/ {shown = 1}
                END { if (shown && w == h && w >= 8 && w <= 30 && x - fx > 100 && y - fy < 30)
                          print x + w / 2, y + h / 2 }'
        done
    done | sort -n
}
size_and_state() { # window
    echo "$(xwininfo -id "$1" | awk '/Width:|Height:/ {printf "%s ", $2}')$(xprop -id "$1" _NET_WM_STATE)"
}
changed_or_iconic() { # window size-and-state-before
    xprop -id "$1" WM_STATE | grep -q 'window state: Iconic' ||
        [[ "$(size_and_state "$1")" != "$2"* ]]
}
press_openbox_maximise_box() { # window
    local buttons before
    mapfile -t buttons < <(openbox_buttons_right "$1")
    [ "${#buttons[@]}" -eq 3 ] ||
        fail "openbox: ${#buttons[@]} title buttons right of the caption, not minimise, maximise and close"
    before=$(size_and_state "$1")
    xdotool mousemove ${buttons[1]} click 1
    # openbox handles the clicks in turn: once the minimise box has acted, so has maximise; a
    # maximise box that acted moves the minimise box, so a change of size ends the wait too.
    xdotool mousemove ${buttons[0]} click 1
    wait_for "openbox to minimise the window after its maximise box was pressed" 30 \
        changed_or_iconic "$1" "$before"
    [[ "$(size_and_state "$1")" == "$before"*_NET_WM_STATE_HIDDEN* ]] &&
        [[ "$(size_and_state "$1")" != *MAXIMIZED* ]] ||
        fail "openbox: the maximise box changed the window: $before -> $(size_and_state "$1")"
    xdotool windowactivate "$1"
    wait_for "the window to show again" 30 viewable "$1"
    wait_for "the start screen to be painted again" 30 start_screen_painted
    echo "openbox: its maximise box leaves the window as it is ($before)"
}

start_manager() { # openbox | xfwm4
    if [ "$1" = openbox ]; then
        start_openbox --config-file /dev/null
        return
    fi
    # xfwm4 reads its settings over D-Bus; a private bus of its own keeps it to its defaults.
    command -v xfwm4 >/dev/null || fail "xfwm4 is not installed (tools/install-deps installs it)"
    dbus-run-session -- xfwm4 --compositor=off --sm-client-disable >"$work/xfwm4.log" 2>&1 &
    wm_pid=$!
    wait_for "xfwm4 to manage the screen (log: $(cat "$work/xfwm4.log"))" 30 \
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
