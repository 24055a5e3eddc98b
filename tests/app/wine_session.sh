# Sourced, after x_session.sh, by the tests that run the Windows program under Wine on the X
# server of the Windows test run: shown windows, the keyboard focus, the program's window and
# the file dialog, which is given the folder $files in its Windows spelling.

files="$work/files"
mkdir -p "$files"
folder="Z:$(printf '%s' "$files" | tr '/' '\\')"

# A shown window of that name other than the one given (Wine keeps a closed window's X window
# for a while); empty after 30 s.
shown_window() { # name pattern, window to pass over
    local found
    for _ in $(seq 150); do
        found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${2:-none}" | head -n1) &&
            [ -n "$found" ] && { echo "$found"; return; }
        sleep 0.2
    done
}

# Without a window manager Wine gives no window the keyboard by itself: a window is given it
# as a window manager would when the user comes back to it.
focus() {
    xdotool windowfocus --sync "$1" 2>/dev/null || true
}

# The prefix's scale (WANDELWERK_TEST_DPI, 96 unless given), and a length at 96 dpi at it.
dpi=${WANDELWERK_TEST_DPI:-96}
scaled() { echo $((($1 * dpi + 48) / 96)); }

# Starts the program in the work folder and waits for its window; sets program_pid, window,
# and cx and cy to the top-left corner of its client area. Without a window manager, Wine
# draws the frame inside the X window: the client area starts below the caption.
start_program() {
    (cd "$work" && exec wine "$program") >"$work/program.log" 2>&1 &
    program_pid=$!
    window=$(shown_window '^"Velmora" -  Programm zum Ersetzen von Fragmenten in beliebigen Dateien\.$')
    [ -n "$window" ] || fail "the window did not show under its caption"
    # Wine may map the X window before it has its final size.
    local x0 y0 width height client_width client_height border
    client_width=$(scaled 638) client_height=$(scaled 408)
    framed_around_client() {
        read -r x0 y0 width height < <(xwininfo -id "$window" |
            awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4}
                 /Width:/ {w=$2} /Height:/ {h=$2} END {print x, y, w, h}')
        border=$(((width - client_width) / 2))
        [ "$border" -ge 0 ] && [ "$border" -le 12 ] && [ "$height" -gt "$client_height" ]
    }
    wait_until 30 framed_around_client ||
        fail "after 30 s the window is $width x $height, not a frame around $client_width x $client_height"
    cx=$((x0 + border))
    cy=$((y0 + height - client_height - border))
}

# The file dialog: waits for a new one and gives it the keyboard; sets dialog.
last_dialog=
dialog=
wait_for_dialog() {
    dialog=$(shown_window 'zu durchsuchende Dateien' "$last_dialog")
    [ -n "$dialog" ] || fail "the file dialog did not show"
    last_dialog=$dialog
    sleep 1
    focus "$dialog"
}
dialog_closed() {
    ! xdotool search --onlyvisible --name 'zu durchsuchende Dateien' 2>/dev/null | grep -qx "$dialog"
}
wait_for_dialog_to_close() {
    wait_for "the file dialog to close" 30 dialog_closed
}
# Answers the dialog: the folder first, then the names, quoted, in one line.
choose_files() { # names...
    wait_for_dialog
    xdotool type --delay 10 "$folder"
    xdotool key Return
    sleep 0.8
    # Slowly: xdotool types a character outside the keyboard map by remapping a key for it.
    xdotool type --delay 40 "$*"
    xdotool key Return
    wait_for_dialog_to_close
}
