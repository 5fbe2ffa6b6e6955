#!/usr/bin/env bash
# nmeaparse on the real receiver logs (skipped when the shared data is missing)
# and on a log written here: protocol choice, fix lines, counters, exit status.
nmeaparse=$1
logs=$2/nmea
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# A log with LF line ends: the first candidate.
printf '$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\n$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\n' >"$tmp/lf.nmea"
"$nmeaparse" "$tmp/lf.nmea" >"$tmp/out" 2>"$tmp/err" || fail "lf.nmea: exit $?"
head -n 1 "$tmp/err" | grep -qx 'protocol NMEA' || fail "lf.nmea: $(head -n 1 "$tmp/err")"
grep -qP '^12:35:19\t11\.51666\d\t48\.11730\d\t10\t54\t1\t8$' "$tmp/out" || fail "lf.nmea: $(cat "$tmp/out")"
# No fix: exit 1, the first candidate named.
printf 'nothing here\n' >"$tmp/none.nmea"
"$nmeaparse" "$tmp/none.nmea" --protocol NMEA-GN >"$tmp/out" 2>"$tmp/err"
[ $? -eq 1 ] || fail "none.nmea: not exit 1"
head -n 1 "$tmp/err" | grep -qx 'protocol NMEA-GN' || fail "none.nmea: $(head -n 1 "$tmp/err")"
[ -s "$tmp/out" ] && fail "none.nmea: printed a fix"

if [ ! -d "$logs" ]; then
  echo "skipped the real logs: no $logs"
  exit $failed
fi
"$nmeaparse" "$logs/drives/regensburg-2010-04-11.nmea" >"$tmp/out" 2>"$tmp/err" || fail "regensburg: exit $?"
head -n 1 "$tmp/err" | grep -qx 'protocol NMEA-RMC' || fail "regensburg: $(head -n 1 "$tmp/err")"
grep -qP '^16:58:14\t12\.064767\t49\.026001\t31\t180\t1\t7$' "$tmp/out" || fail "regensburg: no 16:58:14 fix"
[ "$(wc -l <"$tmp/out")" -eq 788 ] || fail "regensburg: $(wc -l <"$tmp/out") fixes"
tail -n 1 "$tmp/err" | grep -q ' badchecksum=0 ' || fail "regensburg: $(tail -n 1 "$tmp/err")"
"$nmeaparse" "$logs/gpsd/gp-320fw-2019-04-07-coldboot.log" --block 1 >/dev/null 2>"$tmp/err" || fail "coldboot: exit $?"
tail -n 1 "$tmp/err" | grep -qx 'counters cut=128 accepted=87 badchecksum=41 nochecksum=6 overlong=0 unregistered=68 nofield=0' \
  || fail "coldboot: $(tail -n 1 "$tmp/err")"
exit $failed
