#!/usr/bin/env bash
# The advices tool on the generated guidance town with the packed guidance
# configuration: the list of a route over a T-junction and the roundabout,
# the drive with its shrinking distances and the destination last, a WAV of
# the drive from a small wave container, the demo town's documented route, and
# the exit status without a route.
# Arguments: advices, mapgen, mkguidance, sfspack, the source folder.
set -u
advices=$1
mapgen=$2
mkguidance=$3
sfspack=$4
src=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
"$mapgen" "$src/testsupport/maps/guidance-town.txt" "$tmp/out" >/dev/null || { echo "mapgen failed" >&2; exit 1; }
mkdir "$tmp/cfg"
"$mkguidance" "$src/data/guidance" "$tmp/cfg" >/dev/null || { echo "mkguidance failed" >&2; exit 1; }
route=("$tmp/out/maps/guidance-town.lvl" "$tmp/out/kwa/guidance-town.rd" 9.0 49.999 9.012 49.997
  --config "$tmp/cfg/ADVISOR.SFS" --language english)

# The list: a right turn onto the B 12, the roundabout's first exit into
# Mühlweg, the destination.
"$advices" "${route[@]}" >"$tmp/list" 2>"$tmp/err" || fail "list: exit $?: $(cat "$tmp/err")"
[ "$(wc -l <"$tmp/list")" -eq 3 ] || fail "list: not three advices: $(cat "$tmp/list")"
awk -F'\t' '$1 == 0 && $3 == 4 && $5 == "Turn" && $6 == "Birkenstraße" && $7 == "Hauptstraße" && $9 == "B 12"' \
  "$tmp/list" | grep -q . || fail "list: no turn onto the B 12: $(sed -n 1p "$tmp/list")"
awk -F'\t' '$1 == 1 && $3 == 21 && $5 == "Roundabout" && $7 == "Mühlweg" && $10 == 1 && $12 ~ /\[take exit\] \[1\]/' \
  "$tmp/list" | grep -q . || fail "list: no roundabout exit 1: $(sed -n 2p "$tmp/list")"
awk -F'\t' '$1 == 2 && $5 == "Arrive"' "$tmp/list" | grep -q . || fail "list: no destination last"

# The drive: distances shrink toward each manoeuvre, the destination is last.
"$advices" "${route[@]}" --drive 10 >"$tmp/drive" 2>"$tmp/err" || fail "drive: exit $?: $(cat "$tmp/err")"
awk -F'\t' 'NR > 1 && $4 == code && $2 >= last { bad = 1 } { code = $4; last = $2 } END { exit bad }' "$tmp/drive" \
  || fail "drive: a distance grows toward its manoeuvre: $(cat "$tmp/drive")"
tail -n 1 "$tmp/drive" | grep -q $'\t\\[destination reached\\]$' || fail "drive: destination not last: $(cat "$tmp/drive")"
grep -q '@' <(cut -f6 "$tmp/drive") && fail "drive: a sentence not cut at its at sign"

# The WAV: two keys' waves (8000 Hz, 8 bits, one channel), 100 and 50 frames;
# the other keys are missing and named on stderr.
mkdir "$tmp/wavesrc" "$tmp/waves"
wave() { # name, frames
  local n=$2
  { printf 'RIFF'; printf "\\x$(printf %02x $(((36 + n) & 255)))\\x$(printf %02x $(((36 + n) >> 8)))\\x00\\x00"
    printf 'WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x40\x1f\x00\x00\x40\x1f\x00\x00\x01\x00\x08\x00data'
    printf "\\x$(printf %02x $((n & 255)))\\x$(printf %02x $((n >> 8)))\\x00\\x00"
    head -c "$n" /dev/zero | tr '\0' '\100'; } >"$tmp/wavesrc/$1"
}
wave "turn right.wav" 100
wave "destination reached.wav" 50
"$sfspack" "$tmp/wavesrc" "$tmp/waves/english_waves.sfs" >/dev/null || fail "sfspack failed"
"$advices" "${route[@]}" --drive 10 --wav "$tmp/drive.wav" --waves "$tmp/waves" >/dev/null 2>"$tmp/err" \
  || fail "wav: exit $?: $(cat "$tmp/err")"
grep -q '^advices: in 110 m.wav: ' "$tmp/err" || fail "wav: a missing wave not named: $(cat "$tmp/err")"
# Sentences with a wave: "turn right" twice, then the destination; 400 ms
# (3200 frames) of silence between them.
frames=$((100 + 3200 + 100 + 3200 + 50))
[ "$(stat -c %s "$tmp/drive.wav")" -eq $((44 + frames)) ] || fail "wav: $(stat -c %s "$tmp/drive.wav") bytes, not $((44 + frames))"
[ "$(od -An -tu1 -j44 -N1 "$tmp/drive.wav" | tr -d ' ')" = 64 ] || fail "wav: does not start with the first wave"
[ "$(od -An -tu1 -j$((44 + 100)) -N1 "$tmp/drive.wav" | tr -d ' ')" = 128 ] || fail "wav: no silence after the first sentence"

# The demo town's route of docs/mapgen.md: onto the B 42, out at its
# signposted exit and through the roundabout's second exit.
"$mapgen" "$src/data/maps/demo-town.txt" "$tmp/demo" >/dev/null || fail "mapgen of the demo town failed"
demo=("$tmp/demo/maps/demo-town.lvl" "$tmp/demo/kwa/demo-town.rd" 8.52860 49.51050 8.51600 49.52430
  --config "$tmp/cfg/ADVISOR.SFS" --language english)
"$advices" "${demo[@]}" >"$tmp/demo.list" 2>"$tmp/err" || fail "demo: exit $?: $(cat "$tmp/err")"
awk -F'\t' '$7 == "Umgehungsstraße" && $9 == "B 42"' "$tmp/demo.list" | grep -q . \
  || fail "demo: no turn onto the B 42: $(cat "$tmp/demo.list")"
awk -F'\t' '$6 == "Umgehungsstraße" && $8 == "3|Gewerbegebiet"' "$tmp/demo.list" | grep -q . \
  || fail "demo: no signposted exit: $(cat "$tmp/demo.list")"
awk -F'\t' '$3 == 22 && $5 == "Roundabout" && $7 == "Gewerbestraße" && $10 == 2' "$tmp/demo.list" | grep -q . \
  || fail "demo: no roundabout exit 2: $(cat "$tmp/demo.list")"
"$advices" "${demo[@]}" --drive 10 >"$tmp/demo.drive" 2>"$tmp/err" || fail "demo drive: exit $?: $(cat "$tmp/err")"
tail -n 1 "$tmp/demo.drive" | grep -q $'\t\\[destination reached\\]$' \
  || fail "demo drive: destination not last: $(cat "$tmp/demo.drive")"

# No route: a destination far outside the map.
"$advices" "${route[@]:0:2}" 9.0 49.999 20.0 10.0 --config "$tmp/cfg/ADVISOR.SFS" >"$tmp/none" 2>"$tmp/err"
status=$?
[ "$status" -eq 1 ] || fail "no route: exit $status, not 1: $(cat "$tmp/err")"
exit $failed
