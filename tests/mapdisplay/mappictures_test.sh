#!/usr/bin/env bash
# The map's look with the default style set: pictures of the display town and
# the demo town at 2 and 20 metres per pixel and at night, checked at pixels
# whose colours the style fixes, over the labels drawn, and by mean luma; a
# data set in containers gives the same picture as a plain one.
set -euo pipefail
mapgen=$1 mapshot=$2 probe=$3 source=$4
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$*"; exit 1; }

"$mapgen" "$source/testsupport/maps/display-town.txt" "$dir/display" >/dev/null
"$mapgen" "$source/testsupport/maps/display-town.txt" "$dir/display-sfs" --sfs >/dev/null
"$mapgen" "$source/data/maps/demo-town.txt" "$dir/demo" >/dev/null
display=$dir/display/maps/display-town.lvl
demo=$dir/demo/maps/demo-town.lvl

# near WANT GOT: the screen keeps 16 bits a pixel, so a colour reads back a
# few steps off in each channel.
near() {
  local w=$1 g=$2 i
  for i in 0 2 4; do
    local a=$((16#${w:i:2})) b=$((16#${g:i:2}))
    [ $((a > b ? a - b : b - a)) -le 12 ] || return 1
  done
}
# pixel LIST CENTRE_LON CENTRE_LAT SCALE X,Y WANT NAME [mapshot options]
pixel() {
  local list=$1 lon=$2 lat=$3 scale=$4 at=$5 want=$6 name=$7; shift 7
  "$mapshot" "$list" "$dir/p.png" --centre "$lon" "$lat" --scale "$scale" "$@" >/dev/null
  local got; got=$("$probe" "$dir/p.png" "$at" | tail -n 1)
  near "$want" "$got" || fail "$name at $lon $lat scale $scale ($at): $got, not near $want"
}

# 2 m per pixel: the centre colour of each main class and of residential on
# its street, the area colours inside their areas (day colours of the style).
pixel "$display" 10.00500 48.01000 2 120,160 E06030 "motorway A 9"
pixel "$display" 10.00500 48.00200 2 120,160 F0A040 "trunk B 2"
pixel "$display" 10.01000 48.00600 2 120,200 F8C860 "primary Hauptstraße"
pixel "$display" 10.01000 48.00600 2 60,158 FFFFC0 "tertiary Schulstraße"
pixel "$display" 10.01000 48.00600 2 200,158 FFFFFF "residential Gartenweg"
pixel "$display" 10.01800 48.00780 2 120,160 9CC8F0 "water Auweiher"
pixel "$display" 10.00175 48.00600 2 120,160 8CC07A "forest"
pixel "$display" 10.00700 48.00780 2 120,160 B8E0A0 "park Kurpark"
pixel "$display" 10.01300 48.00780 2 120,160 D9D0C9 "residential Am Anger"
pixel "$display" 10.01300 48.00420 2 120,160 DCCFE0 "industrial Gewerbepark"
# Night: the primary road's night centre colour.
pixel "$display" 10.01000 48.00600 2 120,200 988030 "primary at night" --variant 1
# 20 m per pixel: the motorway remains; the demo town's raster shows the lake
# north-west of the town.
pixel "$display" 10.01000 48.00600 20 140,137 E06030 "motorway A 9 at 20"
pixel "$demo" 8.51500 49.51000 20 20,20 9CC4E8 "raster water outside the demo town"

# Every 4th pixel of a picture, one colour a line.
samples() {
  local args=() x y
  for ((y = 1; y < 320; y += 4)); do for ((x = 1; x < 240; x += 4)); do args+=("$x,$y"); done; done
  "$probe" "$1" "${args[@]}" | tail -n +2
}
# No pixel of the motorway's colours away from a motorway: the town centre at
# 2 m per pixel has none.
"$mapshot" "$display" "$dir/centre.png" --centre 10.01000 48.00600 --scale 2 >/dev/null
for c in $(samples "$dir/centre.png" | sort -u); do
  ! near E06030 "$c" && ! near 903010 "$c" || fail "motorway colour $c away from the motorway"
done

# Mean luma: light by day, dark at night, on both towns.
luma() {
  samples "$1" | awk 'function h(t) { return (index("0123456789ABCDEF", substr(t, 1, 1)) - 1) * 16 + index("0123456789ABCDEF", substr(t, 2, 1)) - 1 }
    { s += (0.299 * h(substr($1, 1, 2)) + 0.587 * h(substr($1, 3, 2)) + 0.114 * h(substr($1, 5, 2))) / 255 }
    END { printf "%.3f\n", s / NR }'
}
for list in "$display 10.01000 48.00600" "$demo 8.51500 49.51000"; do
  read -r lvl lon lat <<<"$list"
  "$mapshot" "$lvl" "$dir/day.png" --centre "$lon" "$lat" --scale 2 >/dev/null
  "$mapshot" "$lvl" "$dir/night.png" --centre "$lon" "$lat" --scale 2 --variant 1 >/dev/null
  day=$(luma "$dir/day.png") night=$(luma "$dir/night.png")
  echo "luma $(basename "$lvl"): day $day night $night"
  awk -v d="$day" -v n="$night" 'BEGIN { exit !(d >= 0.55 && n <= 0.35) }' || fail "luma $lvl: day $day night $night"
done

# Labels at 20 m per pixel: the shields of the motorway and of the federal
# road (a named road whose number is a piece of its own), no minor street's
# name; at 2 and 20 m no two label boxes cross (separating axes of two
# quadrangles).
"$mapshot" "$display" "$dir/l.png" --centre 10.01000 48.00600 --scale 20 --labels "$dir/labels20" >/dev/null
grep -q "^1010	1	A 9	" "$dir/labels20" || { cat "$dir/labels20"; fail "no A 9 shield at 20 m per pixel"; }
grep -q "^1020	1	B 2	" "$dir/labels20" || { cat "$dir/labels20"; fail "no B 2 shield at 20 m per pixel"; }
"$mapshot" "$demo" "$dir/l.png" --centre 8.51500 49.51000 --scale 20 --labels "$dir/demo20" >/dev/null
grep -q "^1020	1	B 42	" "$dir/demo20" || { cat "$dir/demo20"; fail "no B 42 shield at 20 m per pixel"; }
[ -z "$(awk -F '\t' '$1 >= 1060 && $1 <= 1090' "$dir/demo20")" ] || fail "minor street labels at 20 m per pixel"
"$mapshot" "$demo" "$dir/l.png" --centre 8.51500 49.51000 --scale 2 --labels "$dir/demo2" >/dev/null
for labels in "$dir/labels20" "$dir/demo20" "$dir/demo2"; do
  awk -F '\t' '
    { n++; for (k = 0; k < 8; k++) p[n, k] = $(4 + k) }
    function separated(a, b,   e, i, nx, ny, amin, amax, bmin, bmax, v, k, q) {
      for (q = 0; q < 2; q++) for (e = 0; e < 4; e++) {
        i = q ? b : a
        nx = -(p[i, ((e + 1) % 4) * 2 + 1] - p[i, e * 2 + 1]); ny = p[i, ((e + 1) % 4) * 2] - p[i, e * 2]
        amin = bmin = 1e18; amax = bmax = -1e18
        for (k = 0; k < 4; k++) {
          v = nx * p[a, k * 2] + ny * p[a, k * 2 + 1]; if (v < amin) amin = v; if (v > amax) amax = v
          v = nx * p[b, k * 2] + ny * p[b, k * 2 + 1]; if (v < bmin) bmin = v; if (v > bmax) bmax = v
        }
        if (amax <= bmin || bmax <= amin) return 1
      }
      return 0
    }
    END { for (a = 1; a <= n; a++) for (b = a + 1; b <= n; b++) if (!separated(a, b)) { print "crossing: " a " " b; bad = 1 }
          exit bad }' "$labels" || { cat "$labels"; fail "label boxes cross in $labels"; }
done

# Plain and container data sets give the same picture.
for scale in 2 20; do
  "$mapshot" "$display" "$dir/plain.png" --centre 10.01000 48.00600 --scale $scale >/dev/null
  "$mapshot" "$dir/display-sfs/maps/display-town.lvl" "$dir/sfs.png" --centre 10.01000 48.00600 --scale $scale >/dev/null
  cmp -s "$dir/plain.png" "$dir/sfs.png" || fail "plain and --sfs pictures differ at scale $scale"
done
echo ok
