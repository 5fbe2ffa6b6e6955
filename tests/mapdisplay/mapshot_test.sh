#!/usr/bin/env bash
# mapshot end to end on the unit-test town: its line, a 240x320 PNG, the
# primary street under the centre in its fill colour and the background
# beside it, its name in the label file; the tilted view's road bands and
# its rotation; the ordered box; inputs that cannot be opened and maps that
# are refused.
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

# Tilted, Kirchgasse runs from the viewer towards the horizon: its band is
# at least twice as wide on the bottom row as just below the horizon.
"$mapshot" "$dir/town/maps/unit-town.lvl" "$dir/tilt.png" --centre 10.104 50.005 --scale 2 --tilt 30 >/dev/null
edge=()
for y in $(seq 0 319); do edge+=("120,$y" "2,$y"); done
top=$("$probe" "$dir/tilt.png" "${edge[@]}" | tail -n +2 | paste - - | awk '$1 != $2 && top == "" { top = NR - 1 } END { print top }')
[ -n "$top" ] && [ "$top" -lt 300 ] || { echo "tilt: no horizon"; exit 1; }
band() {
  local row=() x
  for x in $(seq 0 239); do row+=("$x,$1"); done
  "$probe" "$dir/tilt.png" "${row[@]}" | tail -n +2 |
    awk '{ c[NR - 1] = $1 } END { l = 120; r = 120; while (l > 0 && c[l - 1] == c[120]) l--; while (r < 239 && c[r + 1] == c[120]) r++; print r - l + 1 }'
}
far=$(band $((top + 4))) near=$(band 316)
[ "$near" -lt 200 ] && [ "$near" -ge $((2 * far)) ] || { echo "tilt: band $far pixels far, $near near"; exit 1; }

# Tilted and turned by 90 degrees, Kirchgasse crosses the picture through
# the centre: its white fill at both ends of the middle row, where the
# unturned view has the background, and the background under the middle of
# the bottom row, where the unturned view has the street.
"$mapshot" "$dir/town/maps/unit-town.lvl" "$dir/turn.png" --centre 10.104 50.005 --scale 2 --tilt 30 --rotation 90 >/dev/null
got=$("$probe" "$dir/tilt.png" 120,316 10,160 230,160 | tail -n +2 | paste -sd ' ')
[ "$got" = "FFFFFF EFE7DE EFE7DE" ] || { echo "tilt, unturned: $got"; exit 1; }
got=$("$probe" "$dir/turn.png" 120,316 10,160 230,160 | tail -n +2 | paste -sd ' ')
[ "$got" = "EFE7DE FFFFFF FFFFFF" ] || { echo "tilt, turned by 90: $got"; exit 1; }

# The box is printed ordered also far from the map.
line=$("$mapshot" "$dir/town/maps/unit-town.lvl" "$dir/away.png" --centre -120 -45 --scale 2)
IFS=$'\t' read -r path size west south east north <<<"$line"
awk -v w="$west" -v s="$south" -v e="$east" -v n="$north" 'BEGIN { exit !(w < e && s < n && w < -119.99 && e > -120.01) }' ||
  { echo "box: $line"; exit 1; }

# Inputs that cannot be opened or written (2) and maps that are refused (1):
# one line on stderr naming the file.
mkdir "$dir/folder"
: >"$dir/town/maps/empty.lvl"
printf 'garbage\n' >"$dir/town/maps/bad-day.rvs"
sed 's/default-day\.rvs/bad-day.rvs/' "$dir/town/maps/unit-town.lvl" >"$dir/town/maps/badstyle.lvl"
# A copy of the town whose element data was cut to 1000 bytes.
cp -r "$dir/town" "$dir/cut"
truncate -s 1000 "$dir/cut/maps/unit-town.dat"
while IFS='|' read -r want list out extra message; do
  status=0
  # shellcheck disable=SC2086 # the extra words are split on purpose
  "$mapshot" "$list" "$out" --centre 10.105 50.006 $extra >/dev/null 2>"$dir/err" || status=$?
  [ "$status" -eq "$want" ] || { echo "$list $out $extra: exited $status, expected $want: $(cat "$dir/err")"; exit 1; }
  # A usage error is followed by the usage; every other error is one line.
  grep -q "^usage:" "$dir/err" || [ "$(wc -l <"$dir/err")" -eq 1 ] || { echo "$list $extra:"; cat "$dir/err"; exit 1; }
  head -n 1 "$dir/err" | grep -q -- "^mapshot: .*$message" || { echo "$list $extra: $(cat "$dir/err")"; exit 1; }
done <<CASES
2|$dir/town/maps/missing.lvl|$dir/none.png|--scale 2|missing.lvl
2|$dir/folder|$dir/none.png|--scale 2|folder
2|$dir/town/maps/unit-town.lvl|$dir/nowhere/none.png|--scale 2|the PNG cannot be written
2|$dir/town/maps/unit-town.lvl|$dir/none.png|--scale 2 --route $dir/folder|the route file cannot be opened
2|$dir/town/maps/unit-town.lvl|$dir/none.png|--scale 1e30|--scale: 1e30 is outside
2|$dir/town/maps/unit-town.lvl|$dir/none.png|--scale 1e-30|--scale: 1e-30 is outside
1|$dir/town/maps/empty.lvl|$dir/none.png|--scale 2|empty.lvl: names no map
1|$dir/town/maps/badstyle.lvl|$dir/none.png|--scale 2|bad-day.rvs: the style file is refused
1|$dir/cut/maps/unit-town.lvl|$dir/none.png|--scale 2|unit-town.dat: the element data (.dat) ends before
CASES
echo ok
