#!/usr/bin/env bash
# A drive along Südallee written with nmeasim into a demo device and replayed
# through the position source: every position more than 20 m from a junction
# lies on the element it was written on (the fix after each change of element
# is left out: without a route the matcher changes one fix late). The same
# along Südallee and north up Bahnhofstraße, and that drive paced at two
# sentences a second: the file's first fixes in order. Without --map every
# position is the raw fix.
# The matched drives are replayed at 100 sentences a second, a pace the
# matcher keeps up with even in the sanitizer build on a busy machine, so it
# sees the fixes in the file's order, one batch each. Unpaced, the replay ran
# through the file hundreds of times while the position thread took whatever
# had queued; positions came out of order, the matcher held some of them
# (the drive's ends, at junctions) for many lines, and the share of positions
# far enough from a junction to be checked changed from run to run. Every run
# stops once it printed as many positions as the file has fixes (or a few
# for the paced one); its --seconds only catches a hang.
mkdevice=$1
nmeasim=$2
gpsreplay=$3
nmeaparse=$4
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
# Along Südallee.
"$nmeasim" "ROOT/My Documents/sim.gps" --map "ROOT/Storage Card/demo-town/maps/demo-town.lvl" \
  --elements 0xCC,0xCD,0xCE,0xCF,0xD0,0xD1,0xD2,0xD3 --speed 40 >/dev/null 2>err || fail "nmeasim: $(cat err)"

# Südallee (lat 49.504) has an element every 0.0015° of longitude from 8.5000,
# ids 0xCC on; Bahnhofstraße (lon 8.515) one every 0.001° of latitude from
# 49.504, ids 0x2C2 on. Prints the positions more than 20 m from a junction
# whose link or matched point is wrong.
check() {
  awk -F'\t' '
    function abs(v) { return v < 0 ? -v : v }
    {
      lon = $2; lat = $3; id = -1; gap = 0
      if (abs(lat - 49.504) < 2e-5 && lon > 8.5 && lon < 8.515) {
        k = int((lon - 8.5) / 0.0015); id = 204 + k
        off = lon - (8.5 + k * 0.0015); gap = (off < 0.0015 - off ? off : 0.0015 - off) * 72300
        wrong = abs($5 - 49.504) > 9e-6 || $4 < 8.5 + k * 0.0015 - 1e-5 || $4 > 8.5 + (k + 1) * 0.0015 + 1e-5
      } else if (abs(lon - 8.515) < 2e-5 && lat > 49.504 && lat < 49.512) {
        k = int((lat - 49.504) / 0.001); id = 706 + k
        off = lat - (49.504 + k * 0.001); gap = (off < 0.001 - off ? off : 0.001 - off) * 111200
        wrong = abs($4 - 8.515) > 1.4e-5 || $5 < 49.504 + k * 0.001 - 1e-5 || $5 > 49.504 + (k + 1) * 0.001 + 1e-5
      }
      changed = id != previous; previous = id
      if (id < 0 || gap <= 20 || changed) next
      checked++
      if ($6 != id || wrong) print "position " NR ": " $0 " (written on " id ")"
    }
    END { if (checked < NR / 3) print "only " checked " of " NR " positions checked" }' "$1" | head -5
}

# The fixes of the drive written: a whole pass of the replay.
fixes_of() { "$nmeaparse" "ROOT/My Documents/sim.gps" 2>/dev/null | wc -l; }
n=$(fixes_of)
[ "$n" -gt 50 ] || fail "nmeasim: $n fixes"
"$gpsreplay" --root ROOT --map '\Storage Card\demo-town\maps\demo-town.lvl' --rate 100 --positions "$n" \
  --seconds 120 '\My Documents\sim.gps' >with 2>err || fail "gpsreplay --map: exit $?: $(cat err)"
[ "$(wc -l <with)" -ge "$n" ] || fail "gpsreplay --map: $(wc -l <with) positions"
bad=$(check with)
[ -z "$bad" ] || fail "with --map: $bad"

"$gpsreplay" --root ROOT --rate 100 --positions "$n" --seconds 120 '\My Documents\sim.gps' >without 2>err \
  || fail "gpsreplay: exit $?: $(cat err)"
[ -s without ] || fail "gpsreplay without --map printed nothing"
raw=$(awk -F'\t' '$2 != $4 || $3 != $5 || $6 != -1' without | head -3)
[ -z "$raw" ] || fail "without --map, not the raw fix: $raw"
# North up Bahnhofstraße from Südallee's east end.
"$nmeasim" "ROOT/My Documents/sim.gps" --map "ROOT/Storage Card/demo-town/maps/demo-town.lvl" \
  --elements 0xD2,0xD3,0xD4,0xD5,0x2C2,0x2C3,0x2C4,0x2C5,0x2C6 --speed 40 >/dev/null 2>err \
  || fail "nmeasim north: $(cat err)"
n=$(fixes_of)
[ "$n" -gt 50 ] || fail "nmeasim north: $n fixes"
"$gpsreplay" --root ROOT --map '\Storage Card\demo-town\maps\demo-town.lvl' --rate 100 --positions "$n" \
  --seconds 120 '\My Documents\sim.gps' >north 2>err || fail "gpsreplay north: exit $?: $(cat err)"
[ "$(wc -l <north)" -ge "$n" ] || fail "gpsreplay north: $(wc -l <north) positions"
[ "$(awk -F'\t' '$5 > 49.505' north | wc -l)" -gt 10 ] || fail "north: no positions up Bahnhofstraße"
bad=$(check north)
[ -z "$bad" ] || fail "north: $bad"

# Paced: one fix every two sentences, a second apart, from the file's start.
"$gpsreplay" --root ROOT --map '\Storage Card\demo-town\maps\demo-town.lvl' --rate 2 --positions 3 \
  --seconds 120 '\My Documents\sim.gps' >paced 2>err || fail "gpsreplay --rate 2: exit $?: $(cat err)"
count=$(wc -l <paced)
[ "$count" -ge 3 ] || fail "--rate 2: $count positions"
"$nmeaparse" "ROOT/My Documents/sim.gps" >fixes 2>err || fail "nmeaparse: exit $?: $(cat err)"
# Each position is a fix of the file, in the file's order from its start (the
# matcher may repeat the position before a change of street once).
order=$(awk -F'\t' 'NR == FNR { at[$1 FS $2 FS $3] = FNR; next }
  { n = at[$1 FS $2 FS $3]
    if (!n) print "line " FNR ": not a fix of the file: " $0
    else if (n < last) print "line " FNR ": back to fix " n " after " last
    else if (n > FNR) print "line " FNR ": fix " n " comes late"
    last = n }' fixes paced | head -3)
[ -z "$order" ] || fail "--rate 2: $order"
bad=$(check paced)
[ -z "$bad" ] || fail "--rate 2: $bad"
exit $failed
