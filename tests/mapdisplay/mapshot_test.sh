#!/usr/bin/env bash
# mapshot end to end on the unit-test town: its line, a 240x320 PNG, the
# primary street under the centre in its fill colour and the background
# beside it, its name in the label file; a map that does not open exits 1.
set -euo pipefail
mapgen=$1 mapshot=$2 probe=$3 source=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$mapgen" "$source/testsupport/maps/unit-town.txt" "$dir/town" >/dev/null
# On Hauptstraße, halfway between two crossings.
line=$("$mapshot" "$dir/town/maps/unit-town.lvl" "$dir/shot.png" --centre 10.105 50.006 --scale 2 --labels "$dir/labels")
IFS=$'\t' read -r path size west south east north <<<"$line"
[ "$path" = "$dir/shot.png" ] || { echo "path: $line"; exit 1; }
[ "$size" = "240x320" ] || { echo "size: $line"; exit 1; }
awk -v w="$west" -v s="$south" -v e="$east" -v n="$north" \
  'BEGIN { exit !(w < 10.105 && 10.105 < e && s < 50.006 && 50.006 < n) }' || { echo "box: $line"; exit 1; }

# The screen keeps 16 bits a pixel: the primary street's centre 0xF8C860 of
# the default style reads back as FFCB63, the background 0xEAE6DC as EFE7DE.
got=$("$probe" "$dir/shot.png" 120,160 120,140)
expected="240x320
FFCB63
EFE7DE"
[ "$got" = "$expected" ] || { echo "pixels:"; echo "$got"; exit 1; }

# The labels drawn: eleven fields a line (kind, flags, text, four corners),
# the primary street's name among them as a street label.
awk -F '\t' 'NF != 11 { bad = 1 } END { exit bad || NR == 0 }' "$dir/labels" || { echo "labels:"; cat "$dir/labels"; exit 1; }
grep -q "^1030	0	Hauptstraße	" "$dir/labels" || { echo "no Hauptstraße label:"; cat "$dir/labels"; exit 1; }

status=0
"$mapshot" "$dir/town/maps/missing.lvl" "$dir/none.png" --centre 10.105 50.006 --scale 2 2>"$dir/err" || status=$?
[ "$status" -eq 1 ] || { echo "missing map exited $status"; exit 1; }
[ "$(wc -l <"$dir/err")" -eq 1 ] || { echo "missing map:"; cat "$dir/err"; exit 1; }
echo ok
