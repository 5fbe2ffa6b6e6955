#!/usr/bin/env bash
# The tools that write the device's files under a file size limit (ulimit -f),
# which they take as a full card: the failed write is told on stderr in a line
# that names the file, the tool exits with its status for a failed write
# (docs/tools.md), no temporary file stays behind and the old file is kept.
# Arguments: INITOOL COMCAT PTYFEED TRIPLOGXLS TMCRECEIVE MKDEVICE
set -u
initool=$1 comcat=$2 ptyfeed=$3 triplogxls=$4 tmcreceive=$5 mkdevice=$6
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# Every file a write under the limit meets is larger than the limit (2 KiB):
# a preference file and a registry of some 3 KiB, a trip log's text file
# and RDS group text (whose copy replaces the last run's).
root=$tmp/w/R
mkdir -p "$root/My Flash Disk" "$root/My Documents"
printf 'D3958115544D4320\n' >"$root/My Documents/SIMULATE.RDS"
for i in $(seq 1 300); do printf 'D395%04X544D4320\n' "$i"; done >"$tmp/w/groups.txt"
{
  printf '[Trekko]\r\ndvpmode=0\r\n'
  for i in $(seq 1 150); do printf 'key%03d=value %03d\r\n' "$i" "$i"; done
} >"$root/My Flash Disk/prefs.ini"
"$comcat" --root "$root" --map COM1: /dev/ttyS0 || fail "comcat --map without a limit exited $?"
for i in $(seq 2 24); do
  "$comcat" --root "$root" --map "COM$i:" "/dev/serial/by-id/usb-Receiver_GPS_and_TMC_Module_0000000$i-if00-port0" \
    || fail "comcat --map COM$i: exited $?"
done
for i in $(seq 1 200); do printf 'Start\t%03d\tM\xfcllerstra\xdfe\r\n' "$i"; done >"$tmp/w/trip.txt"

# listing: every entry below the scratch folder with its bytes' checksum.
listing() {
  (cd "$tmp/w" && find . -print | sort | while IFS= read -r f; do
    if [ -f "$f" ]; then printf '%s %s\n' "$(md5sum <"$f" | cut -d' ' -f1)" "$f"; else printf 'dir %s\n' "$f"; fi
  done)
}

# limited STATUS FILE ARGS...: ARGS under a limit of 2 KiB exit STATUS, stderr
# names FILE, and the scratch folder holds what it held before, byte for byte.
limited() {
  local status=$1 file=$2
  shift 2
  local before
  before=$(listing)
  (
    cd "$tmp/w" || exit 1
    ulimit -f 2
    exec timeout 60 "$@" >"$tmp/out" 2>"$tmp/err"
  )
  local got=$?
  [ "$got" -eq "$status" ] || fail "$*: exited $got, expected $status: $(cat "$tmp/err")"
  grep -qF -- "$file" "$tmp/err" || fail "$*: stderr does not name $file: $(cat "$tmp/err")"
  local after
  after=$(listing)
  [ "$before" = "$after" ] || fail "$*: the folder changed: $(diff <(echo "$before") <(echo "$after") | grep '^[<>]')"
}

limited 1 prefs.ini "$initool" set "R/My Flash Disk/prefs.ini" Trekko dvpmode 1
limited 2 registry.reg "$comcat" --root R --map COM61: /dev/ttyUSB0
limited 2 registry.reg "$comcat" --root R --unmap COM1:
limited 2 registry.reg "$ptyfeed" --root R trip.txt --map COM62:
limited 2 out.xls "$triplogxls" trip.txt out.xls
limited 2 SIMULATE.RDS "$tmcreceive" --root R groups.txt --seconds 1

# mkdevice on a new root stops at the first file past the limit, names it
# and leaves none of its temporary files.
(
  ulimit -f 2
  exec "$mkdevice" "$tmp/device" --cache "$tmp/cache" >"$tmp/out" 2>"$tmp/err"
)
status=$?
[ "$status" -eq 1 ] || fail "mkdevice: exited $status, expected 1: $(cat "$tmp/err")"
grep -q 'cannot write \\[^ ]' "$tmp/err" || fail "mkdevice: stderr does not name the file: $(cat "$tmp/err")"
left=$(find "$tmp/device" -name '.*.??????' -o -name '*.tmp')
[ -z "$left" ] || fail "mkdevice left temporary files: $left"

# triplogxls --demo, initool on a new file, navcli init and mkdevice's wave
# step under the limit: nothing of the failed run stays, and the next run
# without a limit gives what a clean run gives.
navcli=$(dirname "$mkdevice")/navcli
mkdir "$tmp/w/trips"
limited 2 trips/triplog.xls "$triplogxls" --demo trips
limited 2 new-trips/triplog.xls "$triplogxls" --demo new-trips
"$triplogxls" --demo "$tmp/w/trips" >"$tmp/out" 2>"$tmp/err" || fail "triplogxls --demo after the limit exited $?"
[ -s "$tmp/err" ] && fail "triplogxls --demo printed on stderr: $(cat "$tmp/err")"
rm -rf "$tmp/w/trips"
limited 1 new.ini "$initool" set R/new.ini S K "$(printf '%03000d' 0)"

dev=$tmp/dev
# Without --cache, the build tree's cache of whole waves.
"$mkdevice" "$dev" >/dev/null 2>"$tmp/err" || fail "mkdevice without a limit: $(cat "$tmp/err")"
# A data set (maps, kwa and db) of small files and a large one (copied in
# any order), and one in use it replaces.
mkdir -p "$tmp/old/maps" "$tmp/old/kwa" "$tmp/old/db" "$tmp/new/maps" "$tmp/new/kwa" "$tmp/new/db"
printf 'old\n' >"$tmp/old/maps/old.lvl"
printf 'old\n' >"$tmp/old/kwa/old.rd"
printf 'new\n' >"$tmp/new/kwa/new.rd"
head -c 8192 /dev/urandom >"$tmp/new/maps/liechtenstein.lvl"
for f in a b c d; do printf '%s\n' "$f" >"$tmp/new/maps/$f.lvl"; done
"$navcli" --root "$dev" init --data "$tmp/old" --name Old >/dev/null 2>"$tmp/err" || fail "navcli init: $(cat "$tmp/err")"
sets() {
  (cd "$dev" && find "Storage Card" | sort && find "Storage Card" -type f -exec md5sum {} + | sort \
    && find . -name NavLib.ini -exec md5sum {} +)
}
before=$(sets)
for name in Old New; do
  (
    ulimit -f 2
    exec "$navcli" --root "$dev" init --data "$tmp/new" --name "$name" >"$tmp/out" 2>"$tmp/err"
  )
  status=$?
  [ "$status" -eq 2 ] || fail "navcli init --name $name: exited $status, expected 2: $(cat "$tmp/err")"
  grep -q '^navcli: init: .*/Storage Card/'"$name"'/maps/liechtenstein.lvl: cannot be written: File too large$' "$tmp/err" \
    || fail "navcli init --name $name: stderr: $(cat "$tmp/err")"
  [ "$(sets)" = "$before" ] || fail "navcli init --name $name changed the data sets: $(diff <(echo "$before") <(sets))"
done
"$navcli" --root "$dev" init --data "$tmp/new" --name Old >/dev/null 2>"$tmp/err" || fail "navcli init: $(cat "$tmp/err")"
[ "$(cd "$dev/Storage Card/Old" && find . -type f | sort | tr '\n' ' ')" = "./kwa/new.rd ./maps/a.lvl ./maps/b.lvl ./maps/c.lvl ./maps/d.lvl ./maps/liechtenstein.lvl " ] \
  || fail "navcli init did not replace the data set: $(find "$dev/Storage Card/Old")"

# The wave step under a limit fails in one line of mkdevice's own and puts
# no cut wave into its cache: the next run's waves are a clean run's.
waves() { (cd "$dev" && find . -name '*_waves.sfs' -exec md5sum {} + | sort); }
clean=$(waves)
[ -n "$clean" ] || fail "mkdevice made no wave containers"
find "$dev" -name '*_waves.sfs' -delete
(
  ulimit -f 64
  exec "$mkdevice" "$dev" --cache "$tmp/cache" >"$tmp/out" 2>"$tmp/err"
)
status=$?
[ "$status" -eq 1 ] || fail "mkdevice, wave step: exited $status, expected 1: $(cat "$tmp/err")"
[ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q '^mkdevice: .*File too large' "$tmp/err" \
  || fail "mkdevice, wave step: stderr is not one line telling the limit: $(cat "$tmp/err")"
"$mkdevice" "$dev" --cache "$tmp/cache" >/dev/null 2>"$tmp/err" || fail "mkdevice after the limit: $(cat "$tmp/err")"
[ "$(waves)" = "$clean" ] || fail "mkdevice after the limit: the waves differ from a clean run's"

# The output tools, given after the arguments above as NAME=PATH. Each row
# runs a command in a scratch folder of its own under a limit (in KiB, as
# bash counts ulimit -f) that cuts one of the files it writes: once where its
# output is missing, once over the output of a run without a limit. The
# command exits with its status for a failed write and names the output on
# one line of stderr; what it leaves in the fresh folder is whole (each file
# as the run without a limit writes it) and nothing temporary, and the good
# output stays byte for byte.
declare -A tool
for arg in "$@"; do
  case $arg in *=*) tool[${arg%%=*}]=${arg#*=} ;; esac
done
src=$(cd "$(dirname "$0")/../.." && pwd)
outputs=$tmp/o
mkdir -p "$outputs/pack/sub" "$outputs/advisor" "$outputs/shots"
cp "$src/tests/tools/data/osm/town.osm" "$outputs/"
for i in $(seq 1 400); do printf 'D%03X 3010 01C0 CD46 @t\n' "$i"; done | sed '1i % RDS hexgroups' >"$outputs/c.rds"
seq 1 2000 >"$outputs/pack/numbers.txt"
printf 'a small file\n' >"$outputs/pack/sub/small.txt"
{
  printf 'table A 1\n'
  for i in $(seq 1 300); do printf 'location %d point name "Ort %d"\n' "$i" "$i"; done
} >"$outputs/table.tmcgen"
"${tool[mapgen]}" "$src/testsupport/maps/unit-town.txt" "$outputs/town" >/dev/null || fail "mapgen of the town exited $?"
"${tool[mapgen]}" --grid 30 30 0.001 0.001 "$outputs/grid" >/dev/null || fail "mapgen of a grid exited $?"
"${tool[mapgen]}" "$src/testsupport/maps/guidance-town.txt" "$outputs/gtown" >/dev/null || fail "mapgen of the guidance town exited $?"
mkdir "$outputs/cfg" "$outputs/wavesrc" "$outputs/waves"
"${tool[mkguidance]}" "$src/data/guidance" "$outputs/cfg" >/dev/null || fail "mkguidance exited $?"
{
  printf 'RIFF\x88\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00'
  printf 'data\x64\x00\x00\x00'
  head -c 100 /dev/zero | tr '\0' '\100'
} >"$outputs/wavesrc/turn right.wav"
"${tool[sfspack]}" "$outputs/wavesrc" "$outputs/waves/english_waves.sfs" >/dev/null || fail "sfspack of the waves exited $?"

outputListing() {
  (cd "$outputs" && { find . ! -type f -printf 'dir  %p\n'; find . -type f -print0 | xargs -0 -r md5sum; } | sort -k2)
}
# underLimit BLOCKS NAME ARGS...: the tool NAME run with ARGS in the scratch folder.
underLimit() {
  local blocks=$1 name=$2
  shift 2
  (
    cd "$outputs" || exit 1
    ulimit -f "$blocks"
    exec timeout 120 "${tool[$name]}" "$@" >"$tmp/out" 2>"$tmp/err"
  )
}
# cutsOutput BLOCKS STATUS OVER OUT NAME ARGS...: OUT (a file or folder the
# command writes) is cut at BLOCKS; STATUS is the exit where OUT is missing,
# OVER where the good output is there already.
cutsOutput() {
  local blocks=$1 status=$2 over=$3 out=$4 name=$5
  shift 5
  local what="$name $* (ulimit -f $blocks)" before cut good after got
  rm -rf "${outputs:?}/$out"
  before=$(outputListing)
  underLimit "$blocks" "$name" "$@"
  got=$?
  [ "$got" -eq "$status" ] || fail "$what: exited $got, expected $status: $(cat "$tmp/err")"
  [ "$(grep -cF -- "$out" "$tmp/err")" -eq 1 ] || fail "$what: not one line naming $out: $(cat "$tmp/err")"
  cut=$(outputListing)
  (cd "$outputs" && exec timeout 120 "${tool[$name]}" "$@" >"$tmp/out" 2>"$tmp/err") \
    || fail "$what: without a limit exited $?: $(cat "$tmp/err")"
  good=$(outputListing)
  local changed
  changed=$(comm -23 <(sort <<<"$before") <(sort <<<"$cut"))
  [ -z "$changed" ] || fail "$what: changed what was there: $changed"
  changed=$(comm -23 <(sort <<<"$cut") <(sort <<<"$good"))
  [ -z "$changed" ] || fail "$what: left what a run without a limit does not write: $changed"
  underLimit "$blocks" "$name" "$@"
  got=$?
  [ "$got" -eq "$over" ] || fail "$what over a good output: exited $got, expected $over: $(cat "$tmp/err")"
  after=$(outputListing)
  [ "$good" = "$after" ] || fail "$what over a good output: $(diff <(echo "$good") <(echo "$after") | grep '^[<>]')"
  rm -rf "${outputs:?}/$out"
}

cutsOutput 1 2 2 town.txt osmimport town.osm town.txt
cutsOutput 2 2 2 styles stylegen "$src/data/styles/default.txt" styles
cutsOutput 8 2 2 skin mkskin "$src/data/skins/Default" skin
cutsOutput 2 2 1 grid8 mapgen --grid 8 8 0.001 0.001 grid8
cutsOutput 2 2 2 c.txt rdsconv c.rds c.txt
cutsOutput 2 2 2 pack.sfs sfspack pack pack.sfs
cutsOutput 2 1 1 sim.gps nmeasim sim.gps --leg "11.5 48.1, 11.53 48.1"
cutsOutput 1 2 2 towns.fsr fsrmake towns.fsr
cutsOutput 2 2 1 tables tmcgen table.tmcgen tables
cutsOutput 8 1 1 card.png gdidemo card.png
cutsOutput 1 2 2 j.png junctionshot j.png 0:90:-90,0 11:0 --size 300x400
cutsOutput 1 1 1 shots/view uidemo --backend headless --screenshots shots
cutsOutput 2 2 2 shot.png mapshot town/maps/unit-town.lvl shot.png --centre 10.105 50.006 --scale 2
cutsOutput 1 2 2 r.json route grid/maps/grid.lvl grid/kwa/grid.rd 11.0 50.0 11.029 50.029 --geojson r.json
cutsOutput 2 2 2 advisor/ADVISOR.SFS mkguidance "$src/data/guidance" advisor
cutsOutput 32 2 2 pairs.txt routepairs "$src/testsupport/maps/unit-town.txt" --pairs 1000 --seed 3 --min-km 0.2 \
  --max-km 5 --worst 0 --list pairs.txt
# Below the size of routepairs' own data set, which it makes in a temporary
# folder: told as the description's, with the reason.
underLimit 2 routepairs "$src/testsupport/maps/unit-town.txt" --pairs 10
got=$?
want="routepairs: $src/testsupport/maps/unit-town.txt: its data set cannot be written: File too large"
[ $got -eq 2 ] && [ "$(cat "$tmp/err")" = "$want" ] \
  || fail "routepairs under a limit below its data set: exited $got: $(cat "$tmp/err")"
cutsOutput 2 2 2 drive.wav advices gtown/maps/guidance-town.lvl gtown/kwa/guidance-town.rd 9.0 49.999 9.012 49.997 \
  --config cfg/ADVISOR.SFS --language english --drive 10 --wav drive.wav --waves waves
# mkwaves: espeak-ng cannot start under a limit below its 64 MiB of audio
# buffer, and its version (part of the cache's key) with it, so the run
# fails at its first wave in one line naming the output, the key and the
# limit, before it writes: nothing new in a fresh folder, a good container
# kept byte for byte.
mkwaves=(mkwaves --column 1 --voice en-gb --phrases "$src/data/guidance/speech/english.txt" --out w.sfs
  --cache "$tmp/cache/guidance-waves" cfg/ADVISOR.SFS)
for over in no yes; do
  rm -f "$outputs/w.sfs"
  if [ $over = yes ]; then
    (cd "$outputs" && exec timeout 120 "${tool[mkwaves]}" "${mkwaves[@]:1}" >/dev/null 2>"$tmp/err") \
      || fail "mkwaves without a limit exited $?: $(cat "$tmp/err")"
  fi
  before=$(outputListing)
  underLimit 64 "${mkwaves[@]}"
  got=$?
  [ "$got" -eq 2 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] && [ "$before" = "$(outputListing)" ] \
    && grep -q '^mkwaves: w\.sfs: 0: espeak-ng failed: File too large$' "$tmp/err" \
    || fail "mkwaves under a limit (over a good container: $over): exited $got: $(cat "$tmp/err")"
done
rm -f "$outputs/w.sfs"
# mapgen into an empty folder it was given keeps the folder, empty.
rm -rf "$outputs/empty" && mkdir "$outputs/empty"
underLimit 2 mapgen "$src/testsupport/maps/unit-town.txt" empty
[ $? -eq 2 ] && [ -z "$(ls -A "$outputs/empty")" ] && [ -z "$(ls -A "$outputs" | grep mapgen)" ] \
  || fail "mapgen into an empty folder under a limit: $(cat "$tmp/err"); $(ls -A "$outputs" "$outputs/empty")"

exit $failed
