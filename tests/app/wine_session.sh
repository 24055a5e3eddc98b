# Sourced, after x_session.sh, by the tests that run the Windows program under Wine on the X
# server of the Windows test run: shown windows, the keyboard focus, the program's window and
# the file dialog, which is given the folder $files in its Windows spelling. What a window
# holds is read with the program $texts (windows_window_texts.exe), which the sourcing script
# sets; each step waits for the state it needs (wait_for_window_state), never for a time.

files="$work/files"
mkdir -p "$files"
folder="Z:$(printf '%s' "$files" | tr '/' '\\')"

# A shown window of that name other than the one given (Wine keeps a closed window's X window
# for a while); empty after 30 s.
other_window_shown() { # name pattern, window to pass over
    found_window=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "$2" | head -n1) || true
    [ -n "$found_window" ]
}
shown_window() { # name pattern, window to pass over
    found_window=
    wait_poll=0.2 wait_until 30 other_window_shown "$1" "${2:-none}" || true
    echo "$found_window"
}

# What the shown window whose caption begins with CAPTION holds, read by $texts: whether it
# takes the keys, the control with the keyboard focus and its place, the shown controls' texts.
# False when no such window is shown.
window_texts() { # caption start
    texts_lines=$(timeout 30 wine "$texts" "$1" 2>/dev/null)
}
# The window takes the keys, and its focused control is of class and text CLASS:TEXT.
focus_holds() { # caption start, CLASS:TEXT
    window_texts "$1" || return 1
    [ "$(sed -n 1p <<<"$texts_lines")" = active ] && [ "$(sed -n 2p <<<"$texts_lines")" = "focus $2" ]
}
# The window takes the keys, and its focused control is of class CLASS.
focus_in() { # caption start, CLASS
    window_texts "$1" || return 1
    [ "$(sed -n 1p <<<"$texts_lines")" = active ] && [[ "$(sed -n 2p <<<"$texts_lines")" == "focus $2:"* ]]
}
# The window takes the keys, and its focused control covers the point, in 96-dpi pixels of
# its client area.
focus_at() { # caption start, x, y
    local left top right bottom x y
    window_texts "$1" || return 1
    [ "$(sed -n 1p <<<"$texts_lines")" = active ] || return 1
    read -r left top right bottom < <(sed -n 's/^focus-place //p' <<<"$texts_lines")
    [ -n "$bottom" ] || return 1
    x=$(scaled "$2") y=$(scaled "$3")
    [ "$x" -ge "$left" ] && [ "$x" -lt "$right" ] && [ "$y" -ge "$top" ] && [ "$y" -lt "$bottom" ]
}
# The window shows a control of class and text CLASS:TEXT.
window_shows() { # caption start, CLASS:TEXT
    window_texts "$1" && grep -qxF -- "$2" <<<"$texts_lines"
}
# The window is shown, without a control of class and text CLASS:TEXT.
window_lacks() { # caption start, CLASS:TEXT
    window_texts "$1" && ! grep -qxF -- "$2" <<<"$texts_lines"
}
window_gone() { # caption start
    ! window_texts "$1"
}
# wait_for for 30 s with one of the tests above, telling on failure what the window last held.
# Usage: wait_for_window_state DESCRIPTION TEST ARGUMENTS...
wait_for_window_state() {
    local what=$1
    shift
    texts_lines=
    wait_until 30 "$@" || fail "waited 30 s for $what; the window held:
$texts_lines"
}

# Without a window manager Wine gives no window the keyboard by itself: a window is given it
# as a window manager would when the user comes back to it.
focus() {
    timeout 30 xdotool windowfocus --sync "$1" 2>/dev/null || true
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

# The file dialog: waits for a new one and gives it the keyboard, which its file name field
# takes, with what it holds selected (the name chosen last, when there was one); sets dialog.
dialog_caption='zu durchsuchende Dateien'
last_dialog=
dialog=
wait_for_dialog() {
    dialog=$(shown_window "$dialog_caption" "$last_dialog")
    [ -n "$dialog" ] || fail "the file dialog did not show"
    last_dialog=$dialog
    focus "$dialog"
    wait_for_window_state "the keyboard on the file dialog's name field" \
        focus_in "$dialog_caption" Edit
}
dialog_closed() {
    ! grep -qx "$dialog" <<<"$(xdotool search --onlyvisible --name "$dialog_caption" 2>/dev/null)"
}
wait_for_dialog_to_close() {
    wait_for "the file dialog to close" 30 dialog_closed
}
# The dialog has taken the folder typed: its name shows in the folder box, and the name field
# is emptied or, when the dialog showed that folder already, its text selected whole, so that
# the names typed next replace it.
dialog_in_folder() {
    local start end length
    focus_in "$dialog_caption" Edit && grep -qxF "ComboBox:${files##*/}" <<<"$texts_lines" ||
        return 1
    read -r start end length < <(sed -n 's/^focus-selection //p' <<<"$texts_lines")
    [ "$length" = 0 ] || { [ "$start" = 0 ] && [ "$end" = "$length" ]; }
}
# Answers the dialog: the folder first, then the names, quoted, in one line; each is in the
# name field before Return takes it.
choose_files() { # names...
    wait_for_dialog
    xdotool type --delay 10 "$folder"
    wait_for_window_state "the folder in the file dialog's name field" focus_holds "$dialog_caption" "Edit:$folder"
    xdotool key Return
    wait_for_window_state "the file dialog to show the folder" dialog_in_folder
    # Slowly: xdotool types a character outside the keyboard map by remapping a key for it.
    xdotool type --delay 40 "$*"
    wait_for_window_state "the names in the file dialog's name field" focus_holds "$dialog_caption" "Edit:$*"
    xdotool key Return
    wait_for_dialog_to_close
}

# The program's window, by the start of its caption, for window_texts and the rest.
main_caption='"Velmora" -  Programm'
