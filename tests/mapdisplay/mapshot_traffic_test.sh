#!/usr/bin/env bash
# mapshot's traffic overlay end to end. Car parks of a generated town: the
# street of a parking id green, yellow or red for levels 1 to 3 and nothing
# for 0, 30 px wide at 1.6 m per pixel and 20 px at 2, only the given part of
# a street. The demo device's replay: one item line per message tmcreplay
# lists, along the Hauptstraße, blocking as tmcreplay says.
set -euo pipefail
mapgen=$1 mapshot=$2 probe=$3 mkdevice=$4 tmcreplay=$5 source=$6
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() {
  echo "FAIL: $*"
  exit 1
}

cat >"$dir/park.txt" <<'TOWN'
dataset "p"
country 17 "Deutschland"
state 9 "Bayern"
street "Lange Gasse" id 1 class residential : 10.10000 50.00150, 10.10400 50.00150
street "Kurze Gasse" id 2 class residential : 10.10200 50.00000, 10.10200 50.00300
parking 5 carpark 1 : id 1
parking 6 carpark 2 : id 2 50-100
TOWN
"$mapgen" "$dir/park.txt" "$dir/p" >/dev/null
shot() { # SCALE ID LEVEL -> the PNG's column x=120 from y=140 to 180, one colour a line
  "$mapshot" "$dir/p/maps/p.lvl" "$dir/s.png" --centre 10.101 50.0015 --scale "$1" --parking "$2" "$3" >/dev/null
  local args=()
  for y in $(seq 140 180); do args+=("120,$y"); done
  "$probe" "$dir/s.png" "${args[@]}" | tail -n +2
}
# The street is white in the middle; the car park's line lies under it and
# shows on both sides.
for case in "0 EFE7DE" "1 00FF00" "2 FFFF00" "3 FF0000"; do
  read -r level colour <<<"$case"
  column=$(shot 1.6 5 "$level")
  [ "$(sed -n 10p <<<"$column")" = "$colour" ] || fail "level $level above the street: $(sed -n 10p <<<"$column")"
  [ "$(sed -n 32p <<<"$column")" = "$colour" ] || fail "level $level below the street: $(sed -n 32p <<<"$column")"
done
width() { grep -c "^FFFF00$" <<<"$1" || true; }
# 30 px at 1.6 minus the street's 12 white pixels; 20 px at 2 minus its 8.
[ "$(width "$(shot 1.6 5 2)")" -eq 18 ] || fail "width at 1.6: $(width "$(shot 1.6 5 2)") coloured pixels"
[ "$(width "$(shot 2 5 2)")" -eq 11 ] || fail "width at 2: $(width "$(shot 2 5 2)") coloured pixels"

# Kurze Gasse's second half only: one element drawn south to north, so the
# part north of the crossing (the screen's centre) is red, the south stays
# clear, and nothing goes beyond the street's end.
"$mapshot" "$dir/p/maps/p.lvl" "$dir/k.png" --centre 10.102 50.0015 --scale 2 --parking 6 3 >/dev/null
got=$("$probe" "$dir/k.png" 112,100 112,140 112,200 112,60 | tail -n +2 | tr '\n' ' ')
[ "$got" = "FF0000 FF0000 EFE7DE EFE7DE " ] || fail "the street's part: $got"

# The demo device: every message of the replay drawn on the Hauptstraße.
"$mkdevice" "$dir/device" --data "$source/data" >/dev/null
# The static tables lie in the program's tmc folder, mapshot's default.
program=$("$mkdevice" --print-program trekko --data "$source/data")
tmc="${program%\\*}\\tmc"
for name in $(cat "$source/data/styles/signs.txt"); do
  [ -s "$dir/device/Storage Card/demo-town/tmc/signs/$name" ] || fail "no sign $name on the demo device"
done
"$tmcreplay" --root "$dir/device" "$dir/device/My Documents/demo-town.rds" "$tmc" --maps '\Storage Card\demo-town\tmc' \
  2>/dev/null | awk -F '\t' '{ print $9, $8 }' | sort >"$dir/listed"
"$mapshot" --root "$dir/device" '\Storage Card\demo-town\maps\demo-town.lvl' "$dir/rds.png" --centre 8.515 49.51 \
  --scale 10 --rds "$dir/device/My Documents/demo-town.rds" --program "$program" >"$dir/items"
[ "$(wc -l <"$dir/listed")" -eq 3 ] || fail "tmcreplay listed: $(cat "$dir/listed")"
grep '^item ' "$dir/items" | awk '{ print $2, $3 }' | sort >"$dir/drawn"
diff "$dir/listed" "$dir/drawn" >/dev/null || fail "drawn $(cat "$dir/drawn") against listed $(cat "$dir/listed")"
# The Hauptstraße runs west to east through the centre's row.
grep '^item ' "$dir/items" | awk '{ for (i = 4; i <= NF; ++i) { split($i, p, ","); if (p[2] != 160) bad = 1 } } END { exit bad }' ||
  fail "an item off the Hauptstraße: $(cat "$dir/items")"

# A tmc folder without the tables.
status=0
"$mapshot" --root "$dir/device" '\Storage Card\demo-town\maps\demo-town.lvl' "$dir/none.png" --centre 8.515 49.51 \
  --scale 10 --rds "$dir/device/My Documents/demo-town.rds" --tmc '\nowhere' 2>"$dir/err" >/dev/null || status=$?
[ "$status" -eq 1 ] && [ "$(wc -l <"$dir/err")" -eq 1 ] || fail "missing tables: exit $status, $(cat "$dir/err")"
echo ok
