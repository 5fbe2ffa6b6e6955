#!/bin/bash
# navcli mapview on the generated unit-test town: a matched position on
# Hauptstraße with the street highlighted, the pointer in its colour pointing
# along the course, the screen sizes, and the exit statuses.
set -u
mapgen=$1 navcli=$2 probe=$3 src=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
"$mapgen" "$src/testsupport/maps/unit-town.txt" "$work/out" >/dev/null || { echo "mapgen failed"; exit 1; }
d="$work/out"
area=$("$navcli" --data "$d" search cities Mühlhausen | cut -f2)
[ -n "$area" ] || { echo "no city area"; exit 1; }

# The screen keeps 16 bits a pixel: the pointer's red 0x0000FF reads back as
# FF0000, the highlight 0xFF3200 as 0030FF (both RRGGBB here).
line=$("$navcli" --data "$d" mapview "$work/east.png" --position 10.104 50.006 90 50 --street "$area" Hauptstraße)
[ $? -eq 0 ] || fail "east: exit"
echo "$line" | grep -q $'^MAPVIEW\t'"$work/east.png"$'\t240\t320\t' || fail "east: $line"
got=$("$probe" "$work/east.png" 120,160 127,160 110,160 140,150)
expected="240x320
FF0000
FF0000
FFCB63
0030FF"
[ "$got" = "$expected" ] || fail "east pixels: $got"

# Course 0 points up, 180 down, 270 left; navigating keeps the map north up.
for c in "0 120,153 120,169" "180 120,167 120,151" "270 113,160 129,160"; do
    set -- $c
    "$navcli" --data "$d" mapview "$work/c$1.png" --position 10.104 50.006 "$1" 50 --navigate >/dev/null || fail "course $1: exit"
    got=$("$probe" "$work/c$1.png" "$2" "$3" | tail -n 2 | paste -sd' ')
    case "$got" in "FF0000 "*) ;; *) fail "course $1: tip $got" ;; esac
    [ "${got#* }" != FF0000 ] || fail "course $1: behind the notch $got"
done

# Without --centre and --position the whole map is shown; the sizes.
"$navcli" --data "$d" mapview "$work/none.png" >/dev/null || fail "whole map: exit"
for size in 320x240 480x640; do
    "$navcli" --data "$d" mapview "$work/$size.png" --size "$size" --centre 10.104 50.006 --scale 3 >/dev/null \
        || fail "$size: exit"
    [ "$("$probe" "$work/$size.png" 0,0 | head -n 1)" = "$size" ] || fail "$size: size"
done

"$navcli" --data "$d" mapview "$work/x.png" --street "$area" Nirgendweg >/dev/null 2>&1
[ $? -eq 1 ] || fail "unknown street: not 1"
mkdir -p "$work/empty/maps"
"$navcli" --data "$work/empty" mapview "$work/x.png" >/dev/null 2>&1
[ $? -ne 0 ] || fail "folder without a map: 0"
# A map whose element data was cut short is refused, naming the file.
cp -r "$d" "$work/cut"
truncate -s 1000 "$work/cut/maps/unit-town.dat"
"$navcli" --data "$work/cut" mapview "$work/x.png" >/dev/null 2>"$work/err"
[ $? -eq 1 ] || fail "cut element data: not 1"
[ "$(wc -l <"$work/err")" -eq 1 ] && grep -q "^navcli: unit-town.dat: the element data (.dat) ends before" "$work/err" ||
    fail "cut element data: $(cat "$work/err")"
"$navcli" --data "$d" mapview >/dev/null 2>&1
[ $? -eq 2 ] || fail "no OUT: not 2"
"$navcli" --data "$d" mapview "$work/x.png" --size 100x100 >/dev/null 2>&1
[ $? -eq 2 ] || fail "bad size: not 2"
# Values that are not numbers, or not on the globe, or too large for the
# position's fields, are usage errors, not a picture of somewhere.
while read -r args; do
    # shellcheck disable=SC2086
    "$navcli" --data "$d" mapview "$work/x.png" $args >/dev/null 2>&1
    [ $? -eq 2 ] || fail "$args: not 2"
done <<'CASES'
--centre nan 50.006
--centre 10.104 inf
--centre 190 50.006
--scale nan
--scale 1e30
--scale 1e-30
--scale 0.5
--scale 6401
--position 10.104 nan 90 50
--position 10.104 50.006 1e300 50
--position 10.104 50.006 90 -1
--position 10.104 50.006 90 1e9
CASES
# A scale given with --perspective is the perspective view's scale.
line=$("$navcli" --data "$d" mapview "$work/p.png" --centre 10.104 50.006 --scale 3 --perspective)
[ $? -eq 0 ] || fail "perspective: exit"
[ "$(echo "$line" | cut -f5)" = 3 ] || fail "perspective with --scale 3: $line"
exit $failed
