#!/usr/bin/env bash
# Renders the scalable icon at 256 pixels and compares it with the drawn 256-pixel icon.
# Usage: scalable_icon_matches.sh RSVG-CONVERT ICON.svg ICON-256.png
set -euo pipefail
rsvg_convert=$1 svg=$2 png=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$rsvg_convert" -w 256 -h 256 "$svg" -o "$work/rendered.png"
# compare prints the normalised root mean square error in brackets and exits 1 on a difference.
error=$(/usr/bin/compare -metric RMSE "$work/rendered.png" "$png" null: 2>&1 | sed 's/.*(\(.*\))/\1/') || true
awk -v e="$error" 'BEGIN { exit !(e != "" && e + 0 < 0.08) }' ||
    { echo "FAIL: the scalable icon differs from the drawn one (RMSE $error)" >&2; exit 1; }
echo "the scalable icon matches the drawn one (RMSE $error)"
