#!/usr/bin/env bash
# The demo town generated, a drive written along its streets with nmeasim and
# matched with matchtrace: every fix more than 20 m from a junction is matched
# to the element it was written on, with the matched point on it, with and
# without the route (without it, a change of element shows one fix late).
# Fixes far from every street keep their raw position.
mapgen=$1
nmeasim=$2
matchtrace=$3
town=$4
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

cd "$tmp" || exit 1
"$mapgen" "$town" OUT >/dev/null 2>err || { echo "FAIL: mapgen: $(cat err)" >&2; exit 1; }
map=OUT/maps/demo-town.lvl

# Südallee (lat 49.504) has an element every 0.0015° of longitude from 8.5000,
# ids 0xCC on; Bahnhofstraße (lon 8.515) one every 0.001° of latitude from
# 49.504, ids 0x2C2 on. Prints the lines whose fix lies more than 20 m from a
# junction and whose link or matched point is wrong; without a route the fix
# after each change of element is left out.
check() {
  awk -F'\t' -v delay="$1" '
    function abs(v) { return v < 0 ? -v : v }
    {
      lon = $2; lat = $3; id = -1; gap = 0
      if (abs(lat - 49.504) < 2e-5 && lon > 8.5 && lon < 8.515) {
        k = int((lon - 8.5) / 0.0015); id = 204 + k
        off = lon - (8.5 + k * 0.0015); gap = (off < 0.0015 - off ? off : 0.0015 - off) * 72300
        bad = abs($5 - 49.504) > 9e-6 || $4 < 8.5 + k * 0.0015 - 1e-5 || $4 > 8.5 + (k + 1) * 0.0015 + 1e-5
      } else if (abs(lon - 8.515) < 2e-5 && lat > 49.504 && lat < 49.512) {
        k = int((lat - 49.504) / 0.001); id = 706 + k
        off = lat - (49.504 + k * 0.001); gap = (off < 0.001 - off ? off : 0.001 - off) * 111200
        bad = abs($4 - 8.515) > 1.4e-5 || $5 < 49.504 + k * 0.001 - 1e-5 || $5 > 49.504 + (k + 1) * 0.001 + 1e-5
      }
      changed = id != previous; previous = id
      if (id < 0 || gap <= 20 || (delay && changed)) next
      checked++
      if ($6 != id || bad || $8 != 1) print "fix " NR ": " $0 " (written on " id ")"
    }
    END { if (checked < NR / 2) print "only " checked " of " NR " fixes checked" }'
}

# North along Bahnhofstraße from Südallee's west end, and back south and west
# (each element then runs against its shape).
east=0xCC,0xCD,0xCE,0xCF,0xD0,0xD1,0xD2,0xD3,0xD4,0xD5,0x2C2,0x2C3,0x2C4,0x2C5,0x2C6,0x2C7,0x2C8,0x2C9
west=0x2C9,0x2C8,0x2C7,0x2C6,0x2C5,0x2C4,0x2C3,0x2C2,0xD5,0xD4,0xD3,0xD2,0xD1,0xD0,0xCF,0xCE,0xCD,0xCC
for route in "$east" "$west"; do
  "$nmeasim" sim.gps --map "$map" --elements "$route" --speed 40 >out 2>err || fail "nmeasim $route: exit $?: $(cat err)"
  grep -qx 'points [0-9]*' out || fail "nmeasim: $(cat out)"
  "$matchtrace" "$map" sim.gps --route "$route" >with 2>err || fail "matchtrace --route: exit $?: $(cat err)"
  "$matchtrace" "$map" sim.gps >without 2>err || fail "matchtrace: exit $?: $(cat err)"
  [ "$(wc -l <with)" -gt 100 ] || fail "matchtrace: $(wc -l <with) fixes"
  bad=$(check 0 <with)
  [ -z "$bad" ] || fail "with the route $route: $bad"
  bad=$(check 1 <without)
  [ -z "$bad" ] || fail "without a route $route: $bad"
done

# The candidates: link, weight, distance, onRoute and percent; one on the route.
"$matchtrace" "$map" sim.gps --route "$west" --candidates >cand 2>err || fail "--candidates: exit $?"
awk -F'\t' 'NF < 13 || (NF - 8) % 5 != 0 { exit 1 }' cand || fail "--candidates: $(head -n 3 cand)"
awk -F'\t' '{ for (i = 9; i < NF; i += 5) if ($(i + 3) == 1) n++ } END { exit n == 0 }' cand \
  || fail "--candidates: none on the route"

# Far from every street: no link, not on a street, the raw position.
"$nmeasim" far.gps --leg "8.40 49.40, 8.41 49.40" >out 2>err || fail "nmeasim far: $(cat err)"
"$matchtrace" "$map" far.gps >far 2>err || fail "matchtrace far: exit $?"
[ -s far ] || fail "matchtrace far: no fix"
awk -F'\t' '$6 != -1 || $8 != 0 || $2 != $4 || $3 != $5 { exit 1 }' far || fail "far: $(head -n 3 far)"

# nmeasim: an id that names no element, elements that do not meet.
cp sim.gps old.gps
"$nmeasim" sim.gps --map "$map" --elements 0xCC,0xFFFFFF >out 2>err
[ $? -eq 1 ] || fail "unknown element: not exit 1"
[ "$(wc -l <err)" -eq 1 ] && grep -q '^nmeasim: --elements: ' err || fail "unknown element: $(cat err)"
"$nmeasim" sim.gps --map "$map" --elements 0xCC,0xCE >out 2>err
[ $? -eq 1 ] || fail "not meeting: not exit 1"
grep -q '^nmeasim: --elements: .*do not meet' err || fail "not meeting: $(cat err)"
cmp -s sim.gps old.gps || fail "a failed nmeasim changed the file"
# --root with a device path.
"$nmeasim" root.gps --root OUT --map '\maps\demo-town.lvl' --elements 0xCC,0xCD >out 2>err || fail "--root: $(cat err)"
"$matchtrace" --root OUT '\maps\demo-town.lvl' root.gps >root 2>err || fail "matchtrace --root: $(cat err)"
[ -s root ] || fail "matchtrace --root: no fix"
# matchtrace: a route that does not meet is refused.
"$matchtrace" "$map" sim.gps --route 0xCC,0xCE >out 2>err
[ $? -eq 1 ] || fail "matchtrace bad route: not exit 1"
exit $failed
