#!/usr/bin/env bash
# gpsreceive on the demo device with the RMC protocol as its only one:
# - --serial on a recorded drive written unpaced into COM1: prints fix lines
#   (and status lines of known codes), each fix (no-data fixes aside)
#   nmeaparse's line of its time;
# - --file replays the drive unpaced with nmeaparse's fixes, pass after pass,
#   and every log of the shared data, each with its section, in its first pass;
# - --file paces a small file to rate / sentences per fix fixes a second;
# - --file on an empty file, or one without a fix, keeps the processor idle;
# - --tuner prints the fixes of the NMEA lines of SIMULATE.RDS in order, RDS
#   groups between them, and exits 2 without that file.
set -uo pipefail
gpsreceive=$1 ptyfeed=$2 mkdevice=$3 initool=$4 nmeaparse=$5 data=$6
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
set_ini() { "$initool" set "$ini" "$1" "$2" "$3" || fail "initool set $1 $2"; }
set_ini "Default GPS" GPS NMEA-RMC
set_ini "Default GPS" GPS1 NMEA-RMC
set_ini "Default GPS" GPS2 ""
set_ini SerialPort Port 1
set_ini SerialPort Timeout 1

"$nmeaparse" "$drive" --ini "$ini" >"$dir/parsed" 2>"$dir/parsed.err" || fail "nmeaparse: $(cat "$dir/parsed.err")"
grep -qx 'protocol NMEA-RMC' "$dir/parsed.err" || fail "nmeaparse: $(head -n 1 "$dir/parsed.err")"

# Every fix line with data of OUT equals the parsed line of its time in its first seven columns.
check_fixes() {
  awk -F'\t' -v what="$2" '
    NR == FNR { want[$1] = $1 "\t" $2 "\t" $3 "\t" $4 "\t" $5 "\t" $6 "\t" $7; next }
    /^status / || $8 == "-2.00" { next }
    {
      n++
      got = $1 "\t" $2 "\t" $3 "\t" $4 "\t" $5 "\t" $6 "\t" $7
      if (!($1 in want) || want[$1] != got) { print what ": " got " is not the parsed fix of " $1; bad = 1; exit }
    }
    END { if (!bad && n == 0) { print what ": no fix line"; bad = 1 } exit bad }
  ' "$dir/parsed" "$1"
}

# --serial on the pseudo-terminal.
"$ptyfeed" --root "$dir/root" "$drive" --baud 0 --map COM1: >"$dir/feed.txt" 2>"$dir/feed.err" &
feeder=$!
# Up to 30 s, a bound only a hang reaches.
for _ in $(seq 600); do
  grep -q '^pty /dev/' "$dir/feed.txt" && break
  sleep 0.05
done
grep -q '^pty /dev/' "$dir/feed.txt" || fail "ptyfeed printed no pty line: $(cat "$dir/feed.err")"
# Each run stops on a count of fixes; its --seconds only catches a hang.
"$gpsreceive" --root "$dir/root" --serial --fixes 20 --seconds 120 >"$dir/serial" 2>"$dir/serial.err"
status=$?
[ "$status" -eq 0 ] || fail "gpsreceive --serial exited $status: $(cat "$dir/serial.err")"
# A status comes with a time-out or an error, which a run that stops on its
# fixes may not reach: any status line is a known code.
grep '^status' "$dir/serial" | grep -vqx 'status [0-5]' && fail "--serial: $(grep '^status' "$dir/serial" | head -n 3)"
check_fixes "$dir/serial" "--serial" || exit 1
[ "$(grep -vc '^status' "$dir/serial")" -ge 20 ] || fail "--serial: few fixes: $(cat "$dir/serial")"
kill "$feeder" 2>/dev/null
wait "$feeder" 2>/dev/null
feeder=

# --file, unpaced: the parsed fixes in file order, and again from the start.
# The device root is a temporary folder: the drive is copied there for the run.
cp "$drive" "$dir/root/drive.nmea" || fail "cannot copy $drive"
n=$(wc -l <"$dir/parsed")
"$gpsreceive" --root "$dir/root" --file /drive.nmea --rate 0 --fixes $((n + 20)) --seconds 120 >"$dir/file" \
  2>"$dir/file.err"
status=$?
[ "$status" -eq 0 ] || fail "gpsreceive --file exited $status: $(cat "$dir/file.err")"
check_fixes "$dir/file" "--file" || exit 1
grep -v '^status' "$dir/file" | cut -f1-7 >"$dir/file7"
[ "$(wc -l <"$dir/file7")" -ge $((n + 20)) ] || fail "--file: not a whole pass: $(wc -l <"$dir/file7") lines"
head -n "$n" "$dir/file7" | cmp -s - "$dir/parsed" || fail "--file: the first pass is not the parsed fixes"
sed -n "$((n + 1)),$((n + 20))p" "$dir/file7" | cmp -s - <(head -n 20 "$dir/parsed") \
  || fail "--file: the second pass does not start at the first fix"

# --file on every drive and receiver log of the shared data (CR LF, lone LF
# or both line ends), each with the section nmeaparse names: the first pass
# gives nmeaparse's fixes, as many and the same.
for log in "$data"/nmea/drives/*.nmea "$data"/nmea/gpsd/*.log; do
  name=$(basename "$log")
  "$nmeaparse" "$log" >"$dir/log.parsed" 2>"$dir/log.err" || fail "nmeaparse $name: $(tail -n 1 "$dir/log.err")"
  section=$(sed -n '1s/^protocol //p' "$dir/log.err")
  set_ini "Default GPS" GPS "$section"
  cp "$log" "$dir/root/log.nmea" || fail "cannot copy $log"
  n=$(wc -l <"$dir/log.parsed")
  "$gpsreceive" --root "$dir/root" --file /log.nmea --rate 0 --fixes "$n" --seconds 120 >"$dir/log.out" \
    2>"$dir/log.out.err" || fail "gpsreceive --file $name: $(cat "$dir/log.out.err")"
  grep -v '^status' "$dir/log.out" | cut -f1-7 | awk -v n="$n" 'NR <= n' >"$dir/log.first"
  cmp -s "$dir/log.first" "$dir/log.parsed" \
    || fail "--file $name ($section): $(wc -l <"$dir/log.first") of nmeaparse's $n fixes, or others"
done
set_ini "Default GPS" GPS NMEA-RMC

# --file, paced: three fixes of two sentences at rate 4 give two fixes a second, in a loop.
sentence() {
  local s=$1 c=0 i o
  for ((i = 0; i < ${#s}; i++)); do
    printf -v o '%d' "'${s:i:1}"
    c=$((c ^ o))
  done
  printf '$%s*%02X\r\n' "$s" "$c"
}
for t in 100000 100002 100004; do
  sentence "GPRMC,$t,A,4901.5940,N,01203.9163,E,0.0,131.9,110410,1.6,E,A"
  sentence "GPGGA,$t,4901.5940,N,01203.9163,E,1,07,1.0,336.7,M,46.6,M,,"
done >"$dir/root/three.nmea"
"$gpsreceive" --root "$dir/root" --file /three.nmea --rate 4 --fixes 6 --seconds 120 >"$dir/paced" \
  2>"$dir/paced.err" || fail "gpsreceive --rate 4: $(cat "$dir/paced.err")"
times=$(grep -v '^status' "$dir/paced" | cut -f1 | tr '\n' ' ')
case "$times" in
  "10:00:00 10:00:02 10:00:04 10:00:00 10:00:02 10:00:04 "*) ;;
  *) fail "--rate 4: fixes $times" ;;
esac
# The fixes' tick counts: never two within half a second (a busy machine
# only draws them further apart).
grep -v '^status' "$dir/paced" | cut -f9 | awk 'NR > 1 && $1 - last < 490 { bad = 1 } { last = $1 } END { exit bad }' \
  || fail "--rate 4: fixes closer than half a second: $(grep -v '^status' "$dir/paced" | cut -f9 | tr '\n' ' ')"

# --file on files without a fix: the replay rests between passes. The
# processor time of a run that stops at once (start and end, about 0.5 s in
# the sanitizer build on a busy machine) is taken off.
: >"$dir/root/empty.nmea"
grep -v GPRMC "$dir/root/three.nmea" >"$dir/root/nofix.nmea"
TIMEFORMAT=%U+%S
base=$({ time "$gpsreceive" --root "$dir/root" --file /empty.nmea --rate 0 --seconds 0 >/dev/null 2>&1; } 2>&1)
for f in empty nofix; do
  cpu=$({ time "$gpsreceive" --root "$dir/root" --file "/$f.nmea" --rate 0 --seconds 3 >"$dir/$f" 2>&1; } 2>&1)
  awk -v c="$cpu" -v b="$base" 'BEGIN { split(c, p, "+"); split(b, q, "+"); exit !(p[1] + p[2] - q[1] - q[2] < 0.4) }' \
    || fail "--file $f: processor time $cpu s in 3 s, $base s to start and stop"
  grep -v '^status' "$dir/$f" | grep -q . && fail "--file $f: printed $(head -n 3 "$dir/$f")"
done

# --tuner: the tuner module replays "\My Documents\SIMULATE.RDS" (a fix no
# sooner than a second after the last), the driver passes on GGA and VTG,
# read with the section "NMEA".
set_ini "Default GPS" GPS NMEA
mkdir -p "$dir/root/My Documents"
lat=(4901.5940 4902.0000 4903.0000)
{
  echo "# three fixes, RDS groups between them"
  for i in 0 1 2; do
    sentence "GPGGA,10000$((i * 2)),${lat[i]},N,01203.9163,E,1,07,1.0,336.7,M,46.6,M,,"
    sentence "GPVTG,131.9,T,,M,$((i + 1)).0,N,0.0,K"
    echo "5411040040000000"
  done
} >"$dir/root/My Documents/SIMULATE.RDS"
"$gpsreceive" --root "$dir/root" --tuner --fixes 4 --seconds 120 >"$dir/tuner" 2>"$dir/tuner.err" \
  || fail "gpsreceive --tuner: $(cat "$dir/tuner.err")"
got=$(awk -F'\t' '!/^status/ && n++ < 4 { printf "%s %.4f ", $1, $3 }' "$dir/tuner")
[ "$got" = "10:00:00 49.0266 10:00:02 49.0333 10:00:04 49.0500 10:00:00 49.0266 " ] \
  || fail "--tuner: fixes $got"
rm "$dir/root/My Documents/SIMULATE.RDS"
"$gpsreceive" --root "$dir/root" --tuner --seconds 1 >"$dir/tuner" 2>"$dir/tuner.err"
status=$?
[ "$status" -eq 2 ] && [ ! -s "$dir/tuner" ] && grep -q '^gpsreceive: .*SIMULATE.RDS' "$dir/tuner.err" \
  || fail "--tuner without SIMULATE.RDS: exit $status, $(cat "$dir/tuner.err")"
exit 0
