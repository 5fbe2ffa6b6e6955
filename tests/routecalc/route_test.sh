#!/usr/bin/env bash
# The route tool on a written grid town: a long route over three levels and a
# short one on level 0, the first line and the exit status; and its map form
# on the unit-test town with shapes and a GeoJSON file, the reasons it names
# when no route is found, and the heading it keeps with --course only.
# Arguments: the route tool, the map generator, the unit-test town's description.
set -u
route=$1
mapgen=$2
town=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
"$mapgen" --grid 60 60 0.02 0.0135 --oneway-every 3 "$tmp/out" >/dev/null || { echo "mapgen failed" >&2; exit 1; }

"$route" - "$tmp/out/kwa/grid.rd" 11.0 50.0 12.18 50.7965 --stats >"$tmp/long" 2>"$tmp/err"
status=$?
[ "$status" -eq 0 ] || fail "long route exited $status: $(cat "$tmp/err")"
head -n 1 "$tmp/long" | grep -q $'^status\t8\tdistance\t' || fail "long route: $(head -n 1 "$tmp/long")"
distance=$(head -n 1 "$tmp/long" | cut -f 4)
[ "${distance:-0}" -gt 80000 ] || fail "long route: distance $distance"
settled2=$(grep $'^level\t2\t' "$tmp/long" | cut -f 4)
[ "${settled2:-0}" -gt 0 ] || fail "long route: nothing settled on level 2"

"$route" - "$tmp/out/kwa/grid.rd" 11.0 50.0 11.04 50.0 --stats >"$tmp/short" 2>"$tmp/err"
status=$?
[ "$status" -eq 0 ] || fail "short route exited $status: $(cat "$tmp/err")"
head -n 1 "$tmp/short" | grep -q $'^status\t8\t' || fail "short route: $(head -n 1 "$tmp/short")"
[ "$(grep $'^level\t1\t' "$tmp/short" | cut -f 4)" = 0 ] || fail "short route settled crossings above level 0"

"$route" - "$tmp/missing.rd" 11.0 50.0 11.04 50.0 >/dev/null 2>"$tmp/err"
status=$?
[ "$status" -eq 2 ] || fail "missing network exited $status"
grep -q '^route: cannot open road network: ' "$tmp/err" || fail "missing network: $(cat "$tmp/err")"

"$mapgen" "$town" "$tmp/town" >/dev/null || { echo "mapgen of the town failed" >&2; exit 1; }
"$route" "$tmp/town/maps/unit-town.lvl" "$tmp/town/kwa/unit-town.rd" 10.10100 50.00000 10.11500 50.00450 \
  --shape --geojson "$tmp/r.json" >"$tmp/map" 2>"$tmp/err"
status=$?
[ "$status" -eq 0 ] || fail "map form exited $status: $(cat "$tmp/err")"
head -n 1 "$tmp/map" | grep -qE $'^status\t8\tdistance\t[0-9]+\ttime\t[0-9]+\telements\t[1-9]' \
  || fail "map form: $(head -n 1 "$tmp/map")"
sed -n 2p "$tmp/map" | grep -qE $'^0\t[0-9]+\t[0-9]+\t[0-9]+\t10\.1[0-9]{4}\t50\.0[0-9]{4}\t' \
  || fail "map form element line: $(sed -n 2p "$tmp/map")"
first=$(sed -n 3p "$tmp/map" | cut -d' ' -f1)
grep -q '"type":"LineString"' "$tmp/r.json" || fail "geojson: $(head -c 200 "$tmp/r.json")"
jsonfirst=$(sed -E 's/.*"coordinates":\[\[([-0-9.]+),([-0-9.]+)\].*/\1 \2/' "$tmp/r.json" \
  | awk '{ printf "%.5f,%.5f", $1, $2 }')
[ -n "$first" ] && [ "$jsonfirst" = "$first" ] || fail "geojson starts at $jsonfirst, the route at $first"
"$route" "$tmp/town/maps/unit-town.lvl" "$tmp/town/kwa/unit-town.rd" 10.101 50.0 10.101 50.0 >"$tmp/same" 2>/dev/null
status=$?
[ "$status" -eq 1 ] || fail "same point exited $status"
[ "$(cat "$tmp/same")" = $'status\t5\tdistance\t0\ttime\t0\telements\t0' ] || fail "same point: $(cat "$tmp/same")"
# A route not found: stdout and the exit status as before, and one line on
# stderr naming the reason. Columns: from, to, status, the reason.
while IFS='|' read -r from to want reason; do
  # shellcheck disable=SC2086
  "$route" "$tmp/town/maps/unit-town.lvl" "$tmp/town/kwa/unit-town.rd" $from $to >"$tmp/none" 2>"$tmp/err"
  status=$?
  [ "$status" -eq 1 ] || fail "$from -> $to exited $status"
  [ "$(cat "$tmp/none")" = "$(printf 'status\t%s\tdistance\t0\ttime\t0\telements\t0' "$want")" ] \
    || fail "$from -> $to: $(cat "$tmp/none")"
  [ "$(cat "$tmp/err")" = "route: no route: $reason" ] || fail "$from -> $to: stderr $(cat "$tmp/err")"
done <<'EOF'
10.101 50.0|10.101 50.0|5|start and destination are the same point
20.0 50.0|10.101 50.0|2|the start is outside the map
10.101 50.0|20.0 50.0|3|the destination is outside the map
10.101 50.0|10.0995 50.0142|14|start and destination are not connected
EOF
# The start's heading: a position without a course may start either way on
# the two-way Südring (144 m west); with --course only ahead (east, round
# the block east of the start, about 910 m, and back along the start's own
# street through the crossing it passed). Columns: options, the shortest and
# longest distance.
while IFS='|' read -r options low high; do
  # shellcheck disable=SC2086
  "$route" "$tmp/town/maps/unit-town.lvl" "$tmp/town/kwa/unit-town.rd" 10.103 50.0 10.101 50.0 $options \
    >"$tmp/heading" 2>"$tmp/err"
  distance=$(head -n 1 "$tmp/heading" | cut -f 4)
  [ "${distance:-0}" -ge "$low" ] && [ "${distance:-0}" -le "$high" ] \
    || fail "heading ${options:-none}: $(head -n 1 "$tmp/heading") $(cat "$tmp/err")"
done <<'EOF'
|100|200
--leg|100|200
--course 270|100|200
--course 90|800|1500
EOF
"$route" "$tmp/town/maps/missing.lvl" "$tmp/town/kwa/unit-town.rd" 10.1 50.0 10.2 50.0 >/dev/null 2>"$tmp/err"
[ $? -eq 2 ] && grep -q '^route: cannot open map list: ' "$tmp/err" || fail "missing map list: $(cat "$tmp/err")"
exit $failed
