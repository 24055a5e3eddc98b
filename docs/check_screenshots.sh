#!/usr/bin/env bash
# Runs the screenshot tool and checks that it drew the three pictures at the window's size.
# Usage: check_screenshots.sh TOOL FOLDER
set -euo pipefail
tool=$1 folder=$2
rm -rf "$folder"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
HOME="$work" XDG_CONFIG_HOME="$work" XDG_RUNTIME_DIR="$work" "$tool" "$folder"
for shot in start-screen intro search-result; do
    size=$(identify -format '%wx%h' "$folder/$shot.png") || { echo "FAIL: no $shot.png" >&2; exit 1; }
    [ "$size" = 638x408 ] || { echo "FAIL: $shot.png is $size, not 638x408" >&2; exit 1; }
done
# The three moments differ: each picture shows another screen.
[ "$(md5sum "$folder"/*.png | cut -d' ' -f1 | sort -u | wc -l)" = 3 ] ||
    { echo "FAIL: the screenshots do not differ" >&2; exit 1; }
echo "the screenshot tool drew the start screen, the intro and a search result"
