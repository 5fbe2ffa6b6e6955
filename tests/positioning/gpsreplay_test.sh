#!/usr/bin/env bash
# A drive along Südallee written with nmeasim into a demo device and replayed
# through the position source: every position more than 20 m from a junction
# lies on the element it was written on (the fix after each change of element
# is left out: without a route the matcher changes one fix late). Without
# --map every position is the raw fix.
mkdevice=$1
nmeasim=$2
gpsreplay=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
cd "$tmp" || exit 1
"$mkdevice" ROOT >/dev/null 2>err || { echo "FAIL: mkdevice: $(cat err)" >&2; exit 1; }
mkdir -p "ROOT/My Documents"
# Südallee (lat 49.504): an element every 0.0015° of longitude from 8.5000, ids 0xCC on.
"$nmeasim" "ROOT/My Documents/sim.gps" --map "ROOT/Storage Card/demo-town/maps/demo-town.lvl" \
  --elements 0xCC,0xCD,0xCE,0xCF,0xD0,0xD1,0xD2,0xD3 --speed 40 >/dev/null 2>err || fail "nmeasim: $(cat err)"

"$gpsreplay" --root ROOT --map '\Storage Card\demo-town\maps\demo-town.lvl' --rate 0 --seconds 5 \
  '\My Documents\sim.gps' >with 2>err || fail "gpsreplay --map: exit $?: $(cat err)"
[ "$(wc -l <with)" -gt 50 ] || fail "gpsreplay --map: $(wc -l <with) positions"
bad=$(awk -F'\t' '
  function abs(v) { return v < 0 ? -v : v }
  {
    lon = $2; lat = $3; id = -1; gap = 0
    if (abs(lat - 49.504) < 2e-5 && lon > 8.5 && lon < 8.512) {
      k = int((lon - 8.5) / 0.0015); id = 204 + k
      off = lon - (8.5 + k * 0.0015); gap = (off < 0.0015 - off ? off : 0.0015 - off) * 72300
      wrong = abs($5 - 49.504) > 9e-6 || $4 < 8.5 + k * 0.0015 - 1e-5 || $4 > 8.5 + (k + 1) * 0.0015 + 1e-5
    }
    changed = id != previous; previous = id
    if (id < 0 || gap <= 20 || changed) next
    checked++
    if ($6 != id || wrong) print "position " NR ": " $0 " (written on " id ")"
  }
  END { if (checked < NR / 3) print "only " checked " of " NR " positions checked" }' with | head -5)
[ -z "$bad" ] || fail "with --map: $bad"

"$gpsreplay" --root ROOT --rate 0 --seconds 1 '\My Documents\sim.gps' >without 2>err \
  || fail "gpsreplay: exit $?: $(cat err)"
[ -s without ] || fail "gpsreplay without --map printed nothing"
raw=$(awk -F'\t' '$2 != $4 || $3 != $5 || $6 != -1' without | head -3)
[ -z "$raw" ] || fail "without --map, not the raw fix: $raw"
exit $failed
