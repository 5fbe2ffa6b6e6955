#!/usr/bin/env bash
# A small NMEA log played through a pseudo-terminal mapped as COM4: arrives
# through comcat byte for byte; an unmapped port exits 2 and names the error.
set -uo pipefail
ptyfeed=$1 comcat=$2
dir=$(mktemp -d)
feeder=
cleanup() {
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null && wait "$feeder" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir "$dir/root"
printf '$GPGGA,123519,4807.038,N,01131.000,E,1,08,0.9,545.4,M,46.9,M,,*47\r\n' >"$dir/log.nmea"
printf '$GPRMC,123519,A,4807.038,N,01131.000,E,022.4,084.4,230394,003.1,W*6A\r\n' >>"$dir/log.nmea"
printf '$GPVTG,054.7,T,034.4,M,005.5,N,010.2,K*48\r\n' >>"$dir/log.nmea"

"$ptyfeed" --root "$dir/root" "$dir/log.nmea" --baud 0 --map COM4: >"$dir/feed.txt" 2>"$dir/feed.err" &
feeder=$!
# The pty line comes once the mapping is written.
# Up to 30 s, a bound only a hang reaches.
for _ in $(seq 600); do
  grep -q '^pty /dev/' "$dir/feed.txt" && break
  sleep 0.05
done
grep -q '^pty /dev/' "$dir/feed.txt" || fail "ptyfeed printed no pty line: $(cat "$dir/feed.txt" "$dir/feed.err")"

"$comcat" --root "$dir/root" COM4: --seconds 2 >"$dir/out.nmea" 2>"$dir/comcat.err"
status=$?
[ "$status" -eq 0 ] || fail "comcat exited $status: $(cat "$dir/comcat.err")"
cmp -s "$dir/log.nmea" "$dir/out.nmea" || fail "comcat printed other bytes: $(od -c "$dir/out.nmea" | head)"

kill "$feeder"
wait "$feeder"
status=$?
feeder=
[ "$status" -eq 0 ] || fail "ptyfeed exited $status after SIGTERM"
# Its mapping is gone with it.
"$comcat" --root "$dir/root" COM4: --seconds 1 >/dev/null 2>"$dir/gone.err"
[ $? -eq 2 ] || fail "COM4: still opens after ptyfeed ended"

"$comcat" --root "$dir/root" COM9: >"$dir/none.out" 2>"$dir/none.err"
status=$?
[ "$status" -eq 2 ] || fail "unmapped COM9: exited $status"
grep -q ERROR_FILE_NOT_FOUND "$dir/none.err" || fail "unmapped COM9: $(cat "$dir/none.err")"
[ -s "$dir/none.out" ] && fail "unmapped COM9: printed on stdout"

# A mapping written and removed by comcat.
"$comcat" --root "$dir/root" --map COM2: /dev/null || fail "--map failed"
"$comcat" --root "$dir/root" COM2: --seconds 1 2>"$dir/null.err"
[ $? -eq 2 ] || fail "a mapping to /dev/null (no terminal) opened"
"$comcat" --root "$dir/root" --unmap COM2: || fail "--unmap failed"
"$comcat" --root "$dir/root" --unmap COM2: 2>/dev/null
[ $? -eq 1 ] || fail "a second --unmap did not exit 1"
exit 0
