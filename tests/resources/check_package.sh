#!/usr/bin/env bash
# Builds the Debian package from a build folder with CPack, unpacks it into a scratch root and
# checks what it holds, then runs lintian on it, which must report no error.
# Usage: check_package.sh BUILD-FOLDER VERSION
set -euo pipefail
build=$1
version=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}

(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) ||
    fail "cpack failed: $(cat "$work/cpack.log")"
deb="$work/out/wandelwerk_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"): $(ls "$work/out")"

root="$work/root"
dpkg-deb -x "$deb" "$root"
id=de.velmora.wandelwerk
for file in usr/bin/wandelwerk usr/share/applications/$id.desktop \
    usr/share/metainfo/$id.metainfo.xml usr/share/icons/hicolor/scalable/apps/$id.svg \
    usr/share/man/man1/wandelwerk.1.gz usr/share/doc/wandelwerk/copyright \
    usr/share/doc/wandelwerk/changelog.gz; do
    [ -f "$root/$file" ] || fail "not in the package: $file"
done
for size in 16 24 32 48 64 128 256; do
    [ -f "$root/usr/share/icons/hicolor/${size}x$size/apps/$id.png" ] || fail "no ${size}px icon"
done
[ -x "$root/usr/bin/wandelwerk" ] || fail "the program is not executable"
readelf -p .wandelwerk.version "$root/usr/bin/wandelwerk" | grep -q "FileVersion=$version" ||
    fail "stripping lost the version record"
zcat "$root/usr/share/man/man1/wandelwerk.1.gz" | grep -q '^\.TH WANDELWERK 1' ||
    fail "the manual page has no title line"
grep -q '^License: MIT$' "$root/usr/share/doc/wandelwerk/copyright" || fail "copyright is not MIT"
zcat "$root/usr/share/doc/wandelwerk/changelog.gz" | head -n1 | grep -q "^wandelwerk ($version)" ||
    fail "the changelog does not start with this version"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libjpeg62-turbo; do
    [[ "$depends" == *"$library "* ]] || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Recommends)" = qt6-translations-l10n ] ||
    fail "Recommends: $(dpkg-deb -f "$deb" Recommends)"

# The packaged, stripped program still starts: it paints its window, as Qt's painting log
# tells, and runs until it is stopped.
mkdir -m 700 "$work/run"
HOME="$work" XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=offscreen \
    QT_LOGGING_RULES=qt.widgets.painting=true "$root/usr/bin/wandelwerk" >"$work/run.log" 2>&1 &
pid=$!
deadline=$((SECONDS + 30))
until grep -q 'Flushing top level QRegion(0,0 638x408)' "$work/run.log"; do
    kill -0 "$pid" 2>/dev/null || { wait "$pid" || true; fail "the packaged program ended: $(cat "$work/run.log")"; }
    [ "$SECONDS" -lt "$deadline" ] || { kill "$pid"; fail "waited 30 s for the packaged program to paint its window"; }
    sleep 0.05
done
kill "$pid"
status=0
wait "$pid" || status=$?
[ "$status" -eq 143 ] || fail "the packaged program, stopped, ended with $status: $(tail -n 5 "$work/run.log")"

lintian --fail-on error --info "$deb" || fail "lintian found errors"
echo "the package holds the program and its files, and lintian reports no error"
