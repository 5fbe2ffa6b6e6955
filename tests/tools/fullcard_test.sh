#!/bin/bash
# The tools on a full card, a small tmpfs in a user and mount namespace of
# the test's own (skipped, status 77, where the system allows none): the one
# line names what the user gave (the data set navcli init writes and the
# NavLib.ini it names it in, the folder mapgen makes, the container mkwaves
# makes, the description routepairs reads) and the reason, never a temporary
# file of the tool's own, and what was there stays.
# Arguments: NAVCLI MAPGEN MKGUIDANCE MKWAVES ROUTEPAIRS SOURCE_DIR
set -u
if [ "${1:-}" != --inside ]; then
    unshare -rm true 2>/dev/null || { echo "SKIP: no user and mount namespace (unshare -rm)"; exit 77; }
    exec unshare -rm bash "$0" --inside "$@"
fi
shift
navcli=$1 mapgen=$2 mkguidance=$3 mkwaves=$4 routepairs=$5 src=$6
tmp=$(mktemp -d)
trap 'umount "$tmp"/root2/Programme/Quorvel/Pathvane4 "$tmp"/root* "$tmp"/grid* "$tmp"/tmp* 2>/dev/null; rm -rf "$tmp"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}
full="No space left on device"
# card DIR KB: DIR becomes a file system of KB KiB.
card() { mkdir -p "$1" && mount -t tmpfs -o "size=$2k" none "$1"; }
sums() { (cd "$1" 2>/dev/null && find . -type f -exec md5sum {} + | sort); }

# navcli init: the card holds a data set in use, and no room for its copy.
"$mapgen" "$src/testsupport/maps/unit-town.txt" "$tmp/town" >/dev/null || fail "mapgen exited $?"
card "$tmp/root" 512 || { echo "cannot mount a tmpfs"; exit 1; }
mkdir -p "$tmp/root/Programme/Quorvel/Pathvane4"
"$navcli" --root "$tmp/root" init --data "$tmp/town" --name town >/dev/null 2>"$tmp/err" \
    || fail "init on the card with room: $(cat "$tmp/err")"
before=$(sums "$tmp/root")
"$navcli" --root "$tmp/root" init --data "$tmp/town" --name town >/dev/null 2>"$tmp/err"
status=$?
[ $status -eq 2 ] || fail "init on a full card: exited $status"
[ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q "^navcli: init: $tmp/root/Storage Card/town/.*: cannot be written: $full\$" "$tmp/err" \
    || fail "init on a full card: $(cat "$tmp/err")"
[ "$(sums "$tmp/root")" = "$before" ] && [ "$(ls -A "$tmp/root/Storage Card")" = town ] \
    || fail "init on a full card changed the card: $(ls -A "$tmp/root/Storage Card")"

# NavLib.ini on a full card, the data set's card with room: nothing changes,
# and the line names NavLib.ini by its host path, with the reason.
card "$tmp/root2" 2048 && mkdir -p "$tmp/root2/Programme/Quorvel/Pathvane4" \
    && card "$tmp/root2/Programme/Quorvel/Pathvane4" 8 || { echo "cannot mount a tmpfs"; exit 1; }
ini=$tmp/root2/Programme/Quorvel/Pathvane4/NavLib.ini
printf '[Properties]\r\nLast used database directory=\\Storage Card\\old\r\n' >"$ini"
cat /dev/zero >"$ini.fill" 2>/dev/null
before=$(sums "$tmp/root2")
"$navcli" --root "$tmp/root2" init --data "$tmp/town" --name town >"$tmp/out" 2>"$tmp/err"
status=$?
[ $status -eq 2 ] && [ "$(cat "$tmp/err")" = "navcli: init: $ini: cannot be written: $full" ] \
    || fail "init with NavLib.ini on a full card: exited $status: $(cat "$tmp/err")"
[ "$(sums "$tmp/root2")" = "$before" ] && [ -z "$(ls -A "$tmp/root2/Storage Card")" ] \
    || fail "init with NavLib.ini on a full card changed the card: $(ls -A "$tmp/root2/Storage Card")"

# mapgen on a full card: at a size where only its last file (grid.txt) has
# no room, and at smaller ones, the line names OUT and the reason, never its
# hidden folder, and the card stays empty.
card "$tmp/grid" 4096 || { echo "cannot mount a tmpfs"; exit 1; }
"$mapgen" --grid 30 30 0.001 0.001 "$tmp/grid/g" >/dev/null || fail "mapgen --grid with room exited $?"
used=$(df -k --output=used "$tmp/grid" | tail -1)
for kb in $((used - 16)) $((used / 2)) 4; do
    card "$tmp/grid$kb" "$kb"
    "$mapgen" --grid 30 30 0.001 0.001 "$tmp/grid$kb/g" >/dev/null 2>"$tmp/err"
    status=$?
    [ $status -eq 2 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q "^mapgen: $tmp/grid$kb/g: .*: $full\$" "$tmp/err" \
        && ! grep -q 'mapgen-' "$tmp/err" && [ -z "$(ls -A "$tmp/grid$kb")" ] \
        || fail "mapgen --grid on a full card of $kb KiB: exited $status: $(cat "$tmp/err"); left $(ls -A "$tmp/grid$kb")"
done

# mkwaves and routepairs with their temporary folders on a full card, at
# sizes where each of the steps runs out of room: espeak-ng's wave, sox's
# wave (told by sox, or only cut), routepairs' data set. mkwaves runs as on
# a fresh host, with a home of its own and no XDG_RUNTIME_DIR, where a sound
# library would make its runtime folder in TMPDIR and a link in the home.
"$mkguidance" "$src/data/guidance" "$tmp" >/dev/null || fail "mkguidance exited $?"
for kb in 16 32 48; do
    card "$tmp/tmp$kb" "$kb"
    rm -rf "$tmp/cache" "$tmp/home"
    mkdir "$tmp/home"
    env -u XDG_RUNTIME_DIR HOME="$tmp/home" TMPDIR="$tmp/tmp$kb" "$mkwaves" --column 1 --voice en-gb \
        --phrases "$src/data/guidance/speech/english.txt" \
        --out "$tmp/w.sfs" --cache "$tmp/cache" "$tmp/ADVISOR.SFS" >/dev/null 2>"$tmp/err"
    status=$?
    [ $status -eq 2 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] && grep -q "^mkwaves: $tmp/w\.sfs: .*: $full\$" "$tmp/err" \
        && ! grep -q "mkwaves\.\|$tmp/tmp" "$tmp/err" || fail "mkwaves, $kb KiB: exited $status: $(cat "$tmp/err")"
    [ ! -e "$tmp/w.sfs" ] || fail "mkwaves, $kb KiB: wrote the container"
    [ -z "$(ls -A "$tmp/tmp$kb")" ] || fail "mkwaves, $kb KiB: left $(ls -A "$tmp/tmp$kb")"
    [ -z "$(ls -A "$tmp/home")" ] || fail "mkwaves, $kb KiB: wrote $(ls -A "$tmp/home") into the home"
done
TMPDIR=$tmp/tmp16 "$routepairs" "$src/testsupport/maps/unit-town.txt" --pairs 10 >/dev/null 2>"$tmp/err"
status=$?
[ $status -eq 2 ] \
    && [ "$(cat "$tmp/err")" = "routepairs: $src/testsupport/maps/unit-town.txt: its data set cannot be written: $full" ] \
    || fail "routepairs, a full temporary folder: exited $status: $(cat "$tmp/err")"
exit $failed
