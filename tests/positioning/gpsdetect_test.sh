#!/usr/bin/env bash
# gpsdetect on the demo device's spgps.ini: a recorded drive looped through a
# pseudo-terminal mapped as COM3: is found with the NMEA-RMC protocol after
# the unmapped COM1: and COM2: are skipped, and the port is saved.
set -uo pipefail
gpsdetect=$1 ptyfeed=$2 mkdevice=$3 initool=$4 data=$5
drive=$data/nmea/drives/regensburg-2010-04-11.nmea
if [ ! -f "$drive" ]; then
  echo "skipped: no $drive"
  exit 77
fi
dir=$(mktemp -d)
feeder=
cleanup() {
  [ -n "$feeder" ] && kill "$feeder" 2>/dev/null && wait "$feeder" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$mkdevice" "$dir/root" >/dev/null 2>"$dir/mk.err" || fail "mkdevice: $(cat "$dir/mk.err")"
ini=$(find "$dir/root" -iname spgps.ini | head -n 1)
[ -n "$ini" ] || fail "no spgps.ini in the device root"
"$initool" set "$ini" SerialPort Timeout 1 || fail "initool set Timeout"

"$ptyfeed" --root "$dir/root" "$drive" --loop --map COM3: >"$dir/feed.txt" 2>"$dir/feed.err" &
feeder=$!
# Up to 30 s, a bound only a hang reaches.
for _ in $(seq 600); do
  grep -q '^pty /dev/' "$dir/feed.txt" && break
  sleep 0.05
done
grep -q '^pty /dev/' "$dir/feed.txt" || fail "ptyfeed printed no pty line: $(cat "$dir/feed.err")"

"$gpsdetect" --root "$dir/root" --port -1 >"$dir/out" 2>"$dir/err"
status=$?
[ "$status" -eq 0 ] || fail "gpsdetect exited $status: $(cat "$dir/out" "$dir/err")"
tail -n 1 "$dir/out" | grep -qx 'found COM3: protocol NMEA-RMC' || fail "last line: $(tail -n 1 "$dir/out")"
head -n 1 "$dir/out" | grep -qP '^3\t4800\tN\t1\tSerial Port GPS\t[0-4]$' || fail "first try: $(head -n 1 "$dir/out")"
grep -qP '^[12]\t' "$dir/out" && fail "tried an unmapped port: $(cat "$dir/out")"
[ "$("$initool" get "$ini" SerialPort Port)" = 3 ] || fail "Port not saved: $("$initool" get "$ini" SerialPort Port)"
exit 0
