#!/usr/bin/env bash
# nmeasim writes a simulation file along a leg; nmeaparse replays it: one fix
# per point from 00:00:01 on, at 36 km/h, eastwards along latitude 48.1 from
# the leg's start. A leg without a point fails and leaves the old file; a
# missing folder is an error.
nmeasim=$1
nmeaparse=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

cd "$tmp" || exit 1
"$nmeasim" sim.gps --leg "11.5 48.1, 11.505 48.1, 11.51 48.1" >out 2>err || fail "nmeasim: exit $?: $(cat err)"
points=$(sed -n 's/^points \([0-9]*\)$/\1/p' out)
sentences=$(sed -n 's/^sentences \([0-9]*\)$/\1/p' out)
[ -n "$points" ] && [ "$points" -gt 10 ] || fail "nmeasim: $(cat out)"
[ "$sentences" = "$((2 * points))" ] || fail "nmeasim: $(cat out)"
[ "$(grep -c $'\r$' sim.gps)" -eq "$sentences" ] || fail "sim.gps: not one CR LF line per sentence"

"$nmeaparse" sim.gps >fixes 2>err || fail "nmeaparse: exit $?"
head -n 1 err | grep -qx 'protocol NMEA' || fail "nmeaparse: $(head -n 1 err)"
[ "$(wc -l <fixes)" -eq "$points" ] || fail "nmeaparse: $(wc -l <fixes) fixes for $points points"
# The drive starts at the leg's first point.
head -n 1 fixes | grep -qP '^00:00:01\t11\.5(0000\d*)?\t48\.(1|09999)\d*\t36\t90\t1\t8$' || fail "first fix: $(head -n 1 fixes)"
awk -F'\t' -v n="$points" '
  { t = sprintf("00:%02d:%02d", int(NR / 60), NR % 60) }
  $1 != t || $4 != 36 || $3 < 48.09999 || $3 > 48.10001 || $2 < last - 1e-9 || $2 > 11.51001 { bad = NR }
  { last = $2 }
  END { if (bad || NR != n || last < 11.509) exit 1 }' fixes || fail "fixes: $(cat fixes)"

# A leg whose elements give no point: exit 1, the old file stays.
cp sim.gps old.gps
"$nmeasim" sim.gps --leg "11.5 48.1; 11.6 48.1" >out 2>err
[ $? -eq 1 ] || fail "no point: not exit 1"
[ -s out ] && fail "no point: printed $(cat out)"
grep -q '^nmeasim: sim.gps: ' err || fail "no point: $(cat err)"
cmp -s sim.gps old.gps || fail "no point: the old file changed"
# Two legs, two elements, another speed.
"$nmeasim" two.gps --leg "11.5 48.1, 11.5 48.1005; 11.5 48.1005, 11.501 48.1005" --leg "11.501 48.1005, 11.501 48.1" \
  --speed 20 >out 2>err || fail "two legs: exit $?: $(cat err)"
grep -qx 'points [0-9]*' out || fail "two legs: $(cat out)"
# No folder to write into.
"$nmeasim" nofolder/sim.gps --leg "11.5 48.1, 11.6 48.1" >out 2>err
[ $? -eq 2 ] || fail "nofolder: not exit 2"
exit $failed
