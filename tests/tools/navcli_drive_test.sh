#!/bin/bash
# The whole system end to end: the unit-test town in a device root made by
# mkdevice, an address typed, the route calculated by the navigation core over
# the production back end, a simulated drive along it under the virtual clock
# with the advices spoken and played, a trip log and the map picture; then
# route's failures and mapview on the root. Order and presence only, never
# timings.
set -u
mapgen=$1 mkdevice=$2 navcli=$3 cfbdump=$4 probe=$5 src=$6
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
"$mapgen" "$src/testsupport/maps/unit-town.txt" "$work/unit-town" >/dev/null || { echo "mapgen failed"; exit 1; }
"$mkdevice" "$work/root" --data "$src/data" >/dev/null 2>"$work/err" || { echo "mkdevice: $(cat "$work/err")"; exit 1; }
r="$work/root"
"$navcli" --root "$r" init --data "$work/unit-town" >/dev/null 2>"$work/err" || { echo "init: $(cat "$work/err")"; exit 1; }

# From Hauptstraße at Rosenweg to Südring 5, some 700 m away.
address=(--country Deutschland --city Mühlhausen --street Südring --number 5)
"$navcli" --root "$r" drive --from 10.10600 50.00600 "${address[@]}" --virtual-clock --timeout 900 \
    --triplog "$r/trip.xls" --png "$work/drive.png" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "drive exit $status: $(cat "$work/err")"
out=$(cat "$work/out")
echo "$out" | head -n 1 | grep -q $'^TARGET\t10\.1[0-9]*\t50\.0[0-9]*\tDeutschland\tMühlhausen\tSüdring\t5$' \
    || fail "drive: first line: $(echo "$out" | head -n 1)"
echo "$out" | grep -q $'^ROUTE\t8\t[1-9][0-9]*\t[1-9][0-9]*$' || fail "drive: no ROUTE with status 8"
echo "$out" | grep -q $'^SECTION\t' || fail "drive: no SECTION line"

# The streets of the route: the sections' first streets and the destination's.
streets=$( (echo "$out" | awk -F'\t' '$1 == "SECTION" { print $3 }'; echo Südring) | sort -u)
fixes=$(echo "$out" | awk -F'\t' '$1 == "POS" && $2 == 2 && $7 != ""')
[ -n "$fixes" ] || fail "drive: no POS line with a fix on a street"
while IFS=$'\t' read -r _ _ _ _ _ _ street; do
    echo "$streets" | grep -qxF "$street" || fail "drive: POS on $street, not a street of the route ($streets)"
done <<<"$fixes"

# SAY, PLAY and ADVICE before REACHED destination, which comes last before
# SOUND; the picture's line follows.
events=$(echo "$out" | cut -f1 | grep -vx 'TARGET\|ROUTE\|SECTION')
reached=$(echo "$events" | grep -nx 'REACHED' | tail -n 1 | cut -d: -f1)
[ -n "$reached" ] || fail "drive: no REACHED line"
before=$(echo "$events" | head -n "$((${reached:-1} - 1))")
for kind in SAY PLAY ADVICE POS; do
    echo "$before" | grep -qx "$kind" || fail "drive: no $kind line before REACHED"
done
# The drive ends at the destination, not at an announcement before it.
echo "$out" | awk -F'\t' '$1 == "TARGET" { x = $2; y = $3 } $1 == "POS" && $2 == 2 { px = $3; py = $4 }
    END { d = (px - x) * (px - x) * 0.41 + (py - y) * (py - y); exit !(x != "" && d < 0.0015 * 0.0015) }' \
    || fail "drive: the last position is not near the destination"
tail3=$(echo "$out" | tail -n 3 | cut -f1,2 | tr '\t\n' ' ')
[[ "$tail3" =~ ^"REACHED destination SOUND "[1-9][0-9]*" PNG " ]] || fail "drive: the end: $tail3"
echo "$out" | grep -q $'^SOUND\t[1-9][0-9]*\t[1-9][0-9]*\t0$' || fail "drive: no sound played, or a play failed"
echo "$out" | grep -q $'^PLAY\t[^\t]*\\.wav\t[0-9]*/[0-9]*/[0-9]*\t[0-9]*$' || fail "drive: PLAY line form"
echo "$out" | grep -qx $'PNG\t'"$work/drive.png"$'\t240\t320' || fail "drive: no PNG line"
[ "$("$probe" "$work/drive.png" | head -n 1)" = "240x320" ] || fail "drive: the picture"
"$cfbdump" "$r/trip.xls" | grep -q $'^Book\t' || fail "drive: the trip log has no Book stream"

# Under a file size limit (a full card) the drive's position file cannot be
# written: told naming it, exit 1; the last drive's files stay as they were
# and no temporary file is left.
sim="$r/Programme/Quorvel/Pathvane4/SimTemp.gps"
cat "$sim" "$r/trip.xls" >"$work/kept"
(
    ulimit -f 4
    exec "$navcli" --root "$r" drive --from 10.10600 50.00600 "${address[@]}" --virtual-clock --timeout 900 \
        --triplog "$r/trip.xls" >"$work/out" 2>"$work/err"
)
status=$?
[ $status -eq 1 ] || fail "drive under a file size limit: exit $status: $(cat "$work/err")"
grep -q '^navcli: drive: .*SimTemp\.gps: cannot be written$' "$work/err" \
    || fail "drive under a file size limit: message $(cat "$work/err")"
cat "$sim" "$r/trip.xls" | cmp -s - "$work/kept" || fail "drive under a file size limit: the old files changed"
left=$(find "$r" -name '.*.??????')
[ -z "$left" ] || fail "drive under a file size limit left temporary files: $left"
# init copies the data set again: the first file past the limit is named
# (exit 2), the data set in the root stays whole, no temporary file is left.
sums() { (cd "$r/Storage Card/unit-town" && find . -type f -exec md5sum {} + | sort); }
set=$(sums)
(
    ulimit -f 4
    exec "$navcli" --root "$r" init --data "$work/unit-town" >"$work/out" 2>"$work/err"
)
status=$?
[ $status -eq 2 ] || fail "init under a file size limit: exit $status: $(cat "$work/err")"
grep -q '^navcli: init: .*unit-town/.*: cannot be written' "$work/err" \
    || fail "init under a file size limit: message $(cat "$work/err")"
[ "$(sums)" = "$set" ] \
    || fail "init under a file size limit: the data set changed"
left=$(find "$r" -name '.*.navcli')
[ -z "$left" ] || fail "init under a file size limit left temporary files: $left"

# route alone: the same route; a missing address is status 1 with a message.
"$navcli" --root "$r" route --from 10.10600 50.00600 "${address[@]}" --png "$work/route.png" >"$work/route" 2>"$work/err"
[ $? -eq 0 ] || fail "route exit: $(cat "$work/err")"
# The pointer (pure red) stands in the picture after the drive, not in route's.
pixels=$(for y in $(seq 0 2 319); do for x in $(seq 0 2 239); do printf '%d,%d ' "$x" "$y"; done; done)
# shellcheck disable=SC2086
red() { "$probe" "$1" $pixels | grep -c '^FF0000$'; }
[ "$(red "$work/drive.png")" -gt 5 ] || fail "drive: no pointer in the picture"
[ "$(red "$work/route.png")" -eq 0 ] || fail "route: a pointer in the picture"

[ "$(grep -v '^PNG' "$work/route")" = "$(echo "$out" | grep '^TARGET\|^ROUTE\|^SECTION')" ] \
    || fail "route and drive differ: $(cat "$work/route")"
while IFS='|' read -r what args; do
    # shellcheck disable=SC2086
    "$navcli" --root "$r" route --from 10.10600 50.00600 --country Deutschland $args >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 1 ] || fail "route to $what: exit $status"
    [ -s "$work/out" ] && fail "route to $what: printed $(cat "$work/out")"
    grep -q '^navcli: .*no such\|^navcli: no street ' "$work/err" || fail "route to $what: message $(cat "$work/err")"
done <<'CASES'
a city|--city Nirgendwo --street Südring
a street|--city Mühlhausen --street Nirgendweg
a house number|--city Mühlhausen --street Südring --number 999
a street's prefix|--city Mühlhausen --street Süd
CASES
"$navcli" --root "$r" route --from 10.10600 50.00600 --country Deutschland --city Mühlhausen --street "" \
    >"$work/out" 2>/dev/null
[ $? -eq 2 ] && [ ! -s "$work/out" ] || fail "route to an empty street: not a usage error"

# The guidance configuration missing or damaged: told once, naming the file;
# the route is still a route (no SECTION lines), and the drive follows it to
# the destination without recalculating for advices that cannot come.
config="$r/Programme/Quorvel/Pathvane4/ConfigFiles/ADVISOR.SFS"
mv "$config" "$work/advisor.sfs"
while IFS='|' read -r what make why; do
    eval "$make"
    "$navcli" --root "$r" route --from 10.10600 50.00600 "${address[@]}" >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 0 ] || fail "route, configuration $what: exit $status"
    grep -q $'^SECTION\t' "$work/out" && fail "route, configuration $what: SECTION lines"
    [ "$(cat "$work/err")" = "navcli: guidance: \PROGRAMME\QUORVEL\PATHVANE4\CONFIGFILES\ADVISOR.SFS: $why" ] \
        || fail "route, configuration $what: message $(cat "$work/err")"
    "$navcli" --root "$r" drive --from 10.10600 50.00600 "${address[@]}" --virtual-clock --timeout 900 \
        >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 0 ] || fail "drive, configuration $what: exit $status: $(cat "$work/err")"
    grep -qx $'REACHED\tdestination' "$work/out" || fail "drive, configuration $what: not reached"
    grep -q $'^RECALC\t' "$work/out" && fail "drive, configuration $what: recalculated"
    [ "$(grep -c '^navcli: guidance: ' "$work/err")" -eq 1 ] || fail "drive, configuration $what: $(cat "$work/err")"
    rm -f "$config"
done <<'CASES'
missing|:|cannot open
damaged|printf 'garbage\n' >"$config"|damaged
CASES
mv "$work/advisor.sfs" "$config"

# The voice's waves missing or damaged: the first failure of each kind told
# once, the plays that failed counted in SOUND; the drive still arrives.
waves="$r/Programme/Quorvel/Pathvane4/sound/english_waves.sfs"
cp "$waves" "$work/waves.sfs"
while IFS='|' read -r what make why; do
    eval "$make"
    "$navcli" --root "$r" drive --from 10.10600 50.00600 "${address[@]}" --virtual-clock --timeout 900 \
        >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 0 ] || fail "drive, waves $what: exit $status: $(cat "$work/err")"
    grep -q $'^PLAY\t' "$work/out" && fail "drive, waves $what: a wave played"
    grep -q $'^SOUND\t0\t0\t[1-9][0-9]*$' "$work/out" || fail "drive, waves $what: $(grep '^SOUND' "$work/out")"
    [ "$(grep -c '^navcli: sound: ' "$work/err")" -eq 1 ] \
        && grep -q "^navcli: sound: .*english_waves.sfs.*: $why\$" "$work/err" \
        || fail "drive, waves $what: message $(cat "$work/err")"
    cp "$work/waves.sfs" "$waves"
done <<'CASES'
missing|rm "$waves"|cannot open
truncated|head -c 64 "$work/waves.sfs" >"$waves"|damaged
CASES

# A start that is not a number or not on the globe is a usage error.
for from in "nan 50.006" "10.106 -inf" "10.106 91"; do
    # shellcheck disable=SC2086
    "$navcli" --root "$r" route --from $from "${address[@]}" >"$work/out" 2>/dev/null
    status=$?
    [ $status -eq 2 ] && [ ! -s "$work/out" ] || fail "route --from $from: exit $status, $(cat "$work/out")"
done

# mapview on the root: the core's map control.
line=$("$navcli" --root "$r" mapview "$work/map.png" --centre 10.106 50.006 2>"$work/err")
[ $? -eq 0 ] || fail "mapview exit: $(cat "$work/err")"
echo "$line" | grep -q $'^MAPVIEW\t'"$work/map.png"$'\t240\t320\t' || fail "mapview: $line"
# The demo drive on the demo town, in English and in German: the route
# starts at the crossing the start lies on; every advice text has single
# blanks between its words and none at either end; the German one shows
# German words only.
"$mapgen" "$src/data/maps/demo-town.txt" "$work/demo-town" >/dev/null || fail "mapgen demo-town"
"$navcli" --root "$r" init --data "$work/demo-town" >/dev/null 2>"$work/err" || fail "init demo-town: $(cat "$work/err")"
ini="$r/Programme/Quorvel/Pathvane4/NavLib.ini"
english='\b(turn|left|right|now|onto|exit|bear|straight|destination|roundabout|after|then|keep|take)\b'
while read -r language name; do
    sed -i "s/^Language=.*/Language=$language/" "$ini"
    "$navcli" --root "$r" --dataset demo-town drive --from 8.50600 49.50300 --country Deutschland \
        --city Mühlenau --street Hauptstraße --number 25 --virtual-clock --timeout 900 >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 0 ] || fail "demo drive in $name: exit $status: $(cat "$work/err")"
    texts=$(awk -F'\t' '$1 == "ADVICE" { print $3 } $1 == "SECTION" { print $4 }' "$work/out")
    [ -n "$texts" ] || fail "demo drive in $name: no advice"
    echo "$texts" | grep -n '  \|^ \| $' && fail "demo drive in $name: blanks out of place"
    # The start lies on the crossing of Pappelsteig: the route starts there
    # too, its first manoeuvre a metre on, not half a segment away.
    grep -m 1 '^SECTION' "$work/out" | grep -q $'^SECTION\t[12]\tPappelsteig\t' \
        || fail "demo drive in $name: the route does not start at the crossing: $(grep -m 1 '^SECTION' "$work/out")"
    if [ "$name" = German ]; then
        echo "$texts" | grep -Eiw "$english" && fail "demo drive in German: English words on the screen"
    else
        echo "$texts" | grep -Eqi "$english" || fail "demo drive in English: no English words on the screen"
    fi
done <<'LANGUAGES'
1 English
2 German
LANGUAGES
sed -i "s/^Language=.*/Language=1/" "$ini"

# Guidance begins with the advice due at the start, heard and shown at once
# (its ADVICE line as the screen shows it, without the destination's "@"),
# and its first words name the first turn: on the demo drive, which starts a
# metre before turning left off Pappelsteig, and from some 300, 50 and 10 m
# before the turn off Westallee.
while read -r lat manoeuvre; do
    "$navcli" --root "$r" --dataset demo-town drive --from 8.50600 "$lat" --country Deutschland \
        --city Mühlenau --street Hauptstraße --number 25 --virtual-clock --timeout 900 >"$work/out" 2>"$work/err"
    [ $? -eq 0 ] || fail "drive from $lat: exit $(cat "$work/err")"
    # (A recalculation on the position thread may come between them.)
    first=$(grep -v $'^PLAY\t\|^POS\t\|^RECALC\t' "$work/out" | grep -A2 -m 1 $'^SAY\t' | cut -f1 | tr '\n' ' ')
    [ "$first" = "SAY ADVICE NAV " ] || fail "drive from $lat: not advised at the start: $first"
    said=$(awk -F'\t' '$1 == "SAY" { gsub(/[][]/, ""); print $2; exit }' "$work/out")
    shown=$(awk -F'\t' '$1 == "ADVICE" { print $3; exit }' "$work/out")
    [ -n "$shown" ] || fail "drive from $lat: the first advice shows no text"
    [[ "$said" == *"$manoeuvre"* && "$shown" == *"$manoeuvre"* ]] \
        || fail "drive from $lat: the first advice: said \"$said\", shown \"$shown\""
    grep -q $'^ADVICE\t.*@' "$work/out" && fail "drive from $lat: an ADVICE with the destination's marker"
done <<'STARTS'
49.50300 turn left
49.50730 turn right
49.50955 turn right
49.50991 turn right
STARTS

# Brückensteig 2 lies on the crossing of Brückensteig, Schifferpfad,
# Apfelstraße and Kreuzgraben, and the drive's first fix with it, heading
# down Brückensteig:
# guidance starts on Brückensteig as the route does, and its first advice
# names the first section's turn, not a turn back on another street.
while read -r street number; do
    "$navcli" --root "$r" --dataset demo-town drive --from 8.51645 49.50594 --country Deutschland \
        --city Mühlenau --street "$street" --number "$number" --virtual-clock --timeout 900 >"$work/out" 2>"$work/err"
    [ $? -eq 0 ] || fail "drive from Brückensteig 2 to $street: exit $(cat "$work/err")"
    section=$(awk -F'\t' '$1 == "SECTION" { print $3 "\t" $4; exit }' "$work/out")
    shown=$(awk -F'\t' '$1 == "ADVICE" { print $3; exit }' "$work/out")
    [[ -n "$shown" && "$section" == "Brückensteig"$'\t'* && "$shown" == "${section#*$'\t'}"* ]] \
        || fail "drive from Brückensteig 2 to $street: the first section \"$section\", the first advice \"$shown\""
done <<'DESTINATIONS'
Hauptstraße 25
Südallee 12
DESTINATIONS

exit $failed
