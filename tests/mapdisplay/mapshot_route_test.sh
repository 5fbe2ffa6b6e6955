#!/usr/bin/env bash
# mapshot --route on the unit-test town: a route east along Hauptstraße drawn
# in the map set's style 1002, both legs of a two-leg route, a point without
# coordinates, an unknown element, the cut at the position in guidance (style
# 1001) and a malformed route file.
set -euo pipefail
mapgen=$1 mapshot=$2 probe=$3 styledump=$4 source=$5
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$mapgen" "$source/testsupport/maps/unit-town.txt" "$dir/town" >/dev/null
map=$dir/town/maps/unit-town.lvl
# A style's line colour as the 16-bit screen gives it back.
colour() {
  local c
  c=$("$styledump" "$dir/town/maps/default-day.rvs" | awk -F '\t' -v n="$1" '$1 == "line" && $3 == n && c == "" { c = $9 } END { print c }')
  # Stored as 0x00BBGGRR.
  local r=$(( c & 255 )) g=$(( (c >> 8) & 255 )) b=$(( (c >> 16) & 255 ))
  r=$(( r >> 3 )); g=$(( g >> 2 )); b=$(( b >> 3 ))
  printf '%02X%02X%02X\n' $(( (r << 3) | (r >> 2) )) $(( (g << 2) | (g >> 4) )) $(( (b << 3) | (b >> 2) ))
}
planned=$(colour 1002) route=$(colour 1001)
[ "$planned" != "$route" ] || { echo "styles 1001 and 1002 look alike"; exit 1; }

# Hauptstraße at 50.006 crosses Ahornstraße (10.102), Kirchgasse (10.104) and
# Rosenweg (10.106); at 2 m per pixel around 10.104 a degree of longitude is
# about 36000 pixels, so 10.1015 to 10.1065 lie at x 30 to 210 on row 160.
shot() { "$mapshot" "$map" "$dir/$1.png" --centre 10.104 50.006 --scale 2 --route "$dir/$1.txt" "${@:2}" >/dev/null; }
on_route="30,160 66,160 102,160 138,160 174,160 210,160"
away="66,120 138,200 102,100 174,240"

# One leg from the west end of element 0xA0 to the east end of 0xA3.
cat >"$dir/plain.txt" <<'ROUTE'
10.10000 50.00600 0xA0
shape 10.10000 50.00600, 10.10200 50.00600
10.10200 50.00600 161
10.10400 50.00600 0xA2
10.10600 50.00600 0xA3
shape 10.10600 50.00600, 10.10800 50.00600
ROUTE
check_plain() {
  local got
  got=$("$probe" "$dir/$1.png" $on_route $away | tail -n +2 | tr '\n' ' ')
  [ "$got" = "$planned $planned $planned $planned $planned $planned $2" ] || { echo "$1: $got"; exit 1; }
}
shot plain
away_colours=$("$probe" "$dir/plain.png" $away | tail -n +2 | tr '\n' ' ')
case " $away_colours" in *" $planned "*) echo "planned colour away from the route: $away_colours"; exit 1 ;; esac
check_plain plain "$away_colours"

# The middle point without coordinates: its element is fetched.
sed 's/^10.10400 50.00600 0xA2$/- 50.00600 0xA2/' "$dir/plain.txt" >"$dir/missing.txt"
shot missing
check_plain missing "$away_colours"

# Two legs: the first to Kirchgasse, the second from there on.
printf '10.10200 50.00600 0xA1\n10.10400 50.00600 0xA2\nshape 10.10400 50.00600, 10.10400 50.00600\n\n10.10400 50.00600 0xA2\n10.10600 50.00600 0xA3\nshape 10.10600 50.00600, 10.10800 50.00600\n' >"$dir/two.txt"
sed -i '1i 10.10000 50.00600 0xA0\nshape 10.10000 50.00600, 10.10200 50.00600' "$dir/two.txt"
shot two
check_plain two "$away_colours"

# A point without coordinates after an element the map does not hold: no
# line away from the route, and the rest of the route is drawn.
sed 's/^10.10200 50.00600 161$/10.10200 50.00600 0x7FFFFFF0/; s/^10.10400 50.00600 0xA2$/- 50.00600 0xA2/' \
  "$dir/plain.txt" >"$dir/unknown.txt"
shot unknown
got=$("$probe" "$dir/unknown.png" 30,160 138,160 174,160 210,160 $away | tail -n +2 | tr '\n' ' ')
[ "$got" = "$planned $planned $planned $planned $away_colours" ] || { echo "unknown: $got"; exit 1; }

# Guidance with the position in the middle of element 0xA1 (x 84): ahead in
# style 1001; behind the element (x 30) nothing is drawn. The element's shape
# has no point under the pointer, so the line starts at its west end (x 48).
cp "$dir/plain.txt" "$dir/guide.txt"
shot guide --guidance --position 10.10300 50.00600
got=$("$probe" "$dir/guide.png" 102,160 138,160 174,160 210,160 | tail -n +2 | tr '\n' ' ')
[ "$got" = "$route $route $route $route " ] || { echo "ahead: $got"; exit 1; }
got=$("$probe" "$dir/guide.png" 30,160 | tail -n +2 | tr '\n' ' ')
case "$got" in *"$route"*|*"$planned"*) echo "behind: $got"; exit 1 ;; esac

# A malformed line.
printf '10.10000 50.00600 0xA0\n10.102 fifty 161\n' >"$dir/bad.txt"
status=0
"$mapshot" "$map" "$dir/bad.png" --centre 10.104 50.006 --scale 2 --route "$dir/bad.txt" 2>"$dir/err" >/dev/null || status=$?
[ "$status" -eq 1 ] || { echo "malformed file exited $status"; exit 1; }
grep -q "^$dir/bad.txt:2: " "$dir/err" || { echo "malformed:"; cat "$dir/err"; exit 1; }
echo ok
