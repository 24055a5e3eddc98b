#!/usr/bin/env bash
# Checks the Windows zip and installer: the program file they carry has the program's
# resources; the zip holds the program file, a German read-me and the licence, as Notepad reads
# them; the installer,
# run silently under Wine, puts the program into C:\Program Files\Wandelwerk with a Start-menu
# entry and an Apps & Features entry; while the installed program runs, a silent installer
# and the entry's silent uninstaller each end with exit code 2 and change nothing, and an
# installer with the user there asks until the program is closed (cancelled: exit code 2,
# nothing changed; tried again once it is closed: installed); the entry's uninstaller, run
# silently, takes all of that away again (its own file at the next start) but leaves a file of
# the user's in the folder alone.
# Usage: check_windows_packages.sh CMAKE WINDRES VERSION SETUP ZIP PROGRAM, with WINEPREFIX
# and DISPLAY set
set -euo pipefail
cmake=$1 windres=$2 version=$3 setup=$4 zip=$5 program=$6
: "${WINEPREFIX:?}" "${DISPLAY:?}"
# Wine would write the Start-menu entry into this machine's desktop menu as well.
export WINEDLLOVERRIDES="winemenubuilder.exe=d"

drive=$WINEPREFIX/drive_c
folder="$drive/Program Files/Wandelwerk"
link="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Wandelwerk.lnk"
work=$(mktemp -d)
running_pid=
stop_program() {
    [ -n "$running_pid" ] || return 0
    kill "$running_pid" 2>/dev/null || true
    wait "$running_pid" 2>/dev/null || true
    running_pid=
    wineserver -w
}
trap 'stop_program; rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# The values of the uninstall entry in the prefix's registry, one "name"=value a line.
uninstall_entry() {
    awk '/^\[Software\\\\Microsoft\\\\Windows\\\\CurrentVersion\\\\Uninstall\\\\Wandelwerk\]/ {
             found = 1; next }
         /^\[/ { found = 0 }
         found && /^"/' "$WINEPREFIX/system.reg"
}

# Runs the command line that the uninstall entry holds under name as Apps & Features does: as
# it stands (wine would quote an argument with a blank, so it goes through a batch file) and
# waited for; returns its exit code.
run_entry() { # name
    local line status=0
    line=$(uninstall_entry | sed -n "s/^\"$1\"=\"\(.*\)\"\$/\1/p" | perl -pe 's/\\(.)/$1/g')
    [ -n "$line" ] || { echo "no $1 in the uninstall entry" >&2; return 99; }
    printf '@%s\r\n@exit %%errorlevel%%\r\n' "$line" >"$drive/uninstall-entry.bat"
    wine cmd /c 'C:\uninstall-entry.bat' || status=$?
    rm -f "$drive/uninstall-entry.bat"
    return "$status"
}

# Runs a Windows program and waits until it and every process it started have ended, so that
# the files and the registry are written.
run_and_wait() {
    local status=0
    wine "$@" || status=$?
    wineserver -w
    return "$status"
}

# --- the program file: its icon, version record and manifest, read back by windres ---
resources=$("$windres" -i "$program" -O rc) || fail "windres cannot read the program file"
for line in '"WANDELWERK" 14 /* RT_GROUP_ICON */' '1 24 /* RT_MANIFEST */' \
    '"PICTURES/INTRO.JPG" RCDATA' 'VALUE "InternalName", "Wandelwerk"' \
    "VALUE \"FileVersion\", \"$version\""; do
    grep -qF -- "$line" <<<"$resources" || fail "the program file lacks $line"
done

# --- the zip ---
mkdir "$work/zip"
(cd "$work/zip" && "$cmake" -E tar xf "$zip") || fail "the zip does not unpack"
[ "$(ls -A "$work/zip" | xargs)" = "LIESMICH.txt LIZENZ.txt wandelwerk.exe" ] ||
    fail "the zip holds $(ls -A "$work/zip" | xargs)"
cmp -s "$work/zip/wandelwerk.exe" "$program" || fail "the zip's wandelwerk.exe is not the built one"
readme=$work/zip/LIESMICH.txt
# Windows line ends only, and UTF-8 that says so, so that every Notepad shows the umlauts.
for text in "$readme" "$work/zip/LIZENZ.txt"; do
    [ -s "$text" ] && ! grep -qv $'\r$' "$text" ||
        fail "$(basename "$text") is missing or has a line without a Windows line end"
done
[ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] &&
    iconv -f UTF-8 -t UTF-8 "$readme" >/dev/null ||
    fail "LIESMICH.txt is not UTF-8 with its byte-order mark"
# What it is, how to start it, where the journal lives, how to remove it.
for line in "Wandelwerk $version" 'Textstück in vielen Dateien' 'wandelwerk.exe doppelt anklicken' \
    '%LOCALAPPDATA%\Wandelwerk' 'Entfernen' 'den Ordner mit wandelwerk.exe löschen' 'LIZENZ.txt'; do
    grep -qF -- "$line" "$readme" || fail "LIESMICH.txt does not say $line"
done
for line in 'MIT License' 'Copyright (C) 2025 Velmora' 'Permission is hereby granted' \
    'IN NO EVENT SHALL THE'; do
    grep -qF -- "$line" "$work/zip/LIZENZ.txt" || fail "LIZENZ.txt lacks $line"
done

# --- install ---
# Whatever an earlier, failed run left behind goes first.
rm -rf "$folder" "$link"
run_and_wait "$setup" /S || fail "the installer ended with status $?"
cmp -s "$folder/wandelwerk.exe" "$program" ||
    fail "C:\\Program Files\\Wandelwerk\\wandelwerk.exe is missing or not the built one"
[ -f "$folder/uninstall.exe" ] || fail "no uninstaller in C:\\Program Files\\Wandelwerk"
[ -f "$link" ] || fail "no Start-menu entry"
grep -aq 'C:\\Program Files\\Wandelwerk\\wandelwerk.exe' "$link" 2>/dev/null ||
    fail "the Start-menu entry does not lead to the program"
entry=$(uninstall_entry)
# The uninstaller runs in place (_?=), so that Apps & Features, which waits for it, sees its
# exit code.
for value in '"DisplayName"="Wandelwerk"' "\"DisplayVersion\"=\"$version\"" \
    '"UninstallString"="\"C:\\Program Files\\Wandelwerk\\uninstall.exe\" _?=C:\\Program Files\\Wandelwerk"' \
    '"QuietUninstallString"="\"C:\\Program Files\\Wandelwerk\\uninstall.exe\" /S _?=C:\\Program Files\\Wandelwerk"'; do
    grep -qF -- "$value" <<<"$entry" || fail "the Apps & Features entry lacks $value"
done

# --- over a running program: nothing touched, exit code 2 ---
# Every file of the installation with its size and time, the Start-menu entry, the registry.
installation() {
    find "$folder" "$link" -printf '%p %s %T@\n' | sort
    uninstall_entry
}
before=$(installation)
sleep 1.1 # a file written again would show a later time
wine "$folder/wandelwerk.exe" >/dev/null 2>&1 &
running_pid=$!
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^"Velmora" -  Programm' >/dev/null 2>&1 && break
    sleep 0.2
done
xdotool search --onlyvisible --name '^"Velmora" -  Programm' >/dev/null 2>&1 ||
    fail "the installed program did not show its window"
status=0
wine "$setup" /S || status=$?
[ "$status" -eq 2 ] || fail "the installer ended with status $status over the running program, not 2"
status=0
run_entry QuietUninstallString || status=$?
[ "$status" -eq 2 ] || fail "the uninstaller ended with status $status over the running program, not 2"
[ "$(installation)" = "$before" ] ||
    fail "the installation changed while the program ran: $(diff <(echo "$before") <(installation))"

# --- over a running program, with the user there: asked again until it is closed ---
# The question and the wizard bear the installer's caption (the wizard's with a blank after
# it); Wine shows each window anew as another X window, and keeps a closed one's for a while.
# Keys go to the focused window, as a user's would.
installer_window() { # window to pass over; prints the next shown one, empty after 30 s
    local found
    for _ in $(seq 150); do
        found=$(xdotool search --onlyvisible --name '^Installation von Wandelwerk' 2>/dev/null |
            grep -vx "${1:-none}" | head -n1) && [ -n "$found" ] && { echo "$found"; return; }
        sleep 0.2
    done
}
press() { # window, key
    xdotool windowfocus --sync "$1" 2>/dev/null || true
    xdotool key "$2"
}
wine "$setup" >/dev/null 2>&1 &
setup_pid=$!
question=$(installer_window)
[ -n "$question" ] || fail "the installer did not ask to close the running program"
press "$question" Escape # "Abbrechen"
status=0
wait "$setup_pid" || status=$?
[ "$status" -eq 2 ] || fail "cancelled over the running program, the installer ended with $status, not 2"
[ "$(installation)" = "$before" ] || fail "the installation changed although it was cancelled"

wine "$setup" >/dev/null 2>&1 &
setup_pid=$!
question=$(installer_window)
press "$question" Return # "Wiederholen" while the program still runs
again=$(installer_window "$question")
[ -n "$again" ] || fail "asked to try again while the program still ran, the installer did not ask again"
kill "$running_pid" && wait "$running_pid" 2>/dev/null || true
running_pid=
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^"Velmora" -  Programm' >/dev/null 2>&1 || break
    sleep 0.2
done
press "$again" Return # "Wiederholen", the program closed: on to the wizard
wizard=$(installer_window "$again")
[ -n "$wizard" ] || fail "with the program closed, the installer did not go on"
# "Installieren", then "Beenden" once the files are in (a button is dead until then).
for _ in $(seq 60); do
    [ -n "$wizard" ] || { kill "$setup_pid" 2>/dev/null; break; }
    kill -0 "$setup_pid" 2>/dev/null || break
    press "$wizard" Return
    sleep 0.5
done
status=0
wait "$setup_pid" || status=$?
[ "$status" -eq 0 ] || fail "the installer asked and then let go on ended with status $status"
wineserver -w
cmp -s "$folder/wandelwerk.exe" "$program" && [ "$(installation)" != "$before" ] ||
    fail "the installer let go on did not install the program anew"

# --- uninstall ---
echo "meine Notizen" >"$folder/notizen.txt"
status=0
run_entry QuietUninstallString || status=$?
[ "$status" -eq 0 ] || fail "the uninstaller ended with status $status"
[ ! -e "$folder/wandelwerk.exe" ] || fail "the uninstaller left wandelwerk.exe"
# Running in place, it cannot remove its own file: Windows does at the next start.
wineboot -r >/dev/null 2>&1
wineserver -w
[ ! -e "$folder/uninstall.exe" ] || fail "the uninstaller left itself after a restart"
[ ! -e "$link" ] || fail "the uninstaller left the Start-menu entry"
[ -z "$(uninstall_entry)" ] || fail "the uninstaller left the Apps & Features entry"
[ "$(cat "$folder/notizen.txt" 2>/dev/null)" = "meine Notizen" ] ||
    fail "the uninstaller removed a file it had not installed"
rm -rf "$folder"

[ "$failures" -eq 0 ] || exit 1
echo "the zip, the installer and the uninstaller work"
