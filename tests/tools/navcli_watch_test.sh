#!/bin/bash
# navcli drive watched, on the demo device: --log replays a GPS log in place
# of the simulation (the device's own log of the demo drive, inside the root
# and outside it; cut in half; with a circle beside the route; empty,
# garbage, off the map, missing), and --frames keeps a picture of the map
# after each position printed, listed in frames.txt, in the bird view with
# --perspective at the stored tilt or --tilt's. Order, counts and pixels,
# never timings.
set -u
mkdevice=$1 navcli=$2 nmeasim=$3 probe=$4 src=$5
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
"$mkdevice" "$work/root" --data "$src/data" --shared "$work/no-shared-data" >/dev/null 2>"$work/err" \
    || { echo "mkdevice: $(cat "$work/err")"; exit 1; }
r="$work/root"
own="$r/Windows/GPS Log 1-6-2026 12-0.txt"
[ -s "$own" ] || { echo "no GPS log in the demo device"; exit 1; }
drive=(--root "$r" --dataset demo-town drive --from 8.50600 49.50300 --country Deutschland --city Mühlenau
    --street Hauptstraße --number 25 --virtual-clock --timeout 900)
# The sky of the bird view: grey to blue, darker than any ground colour of
# the map (an RRGGBB whose red is below 0x80).
sky() { [ -n "$1" ] && [ $((16#${1:0:2})) -lt 128 ]; }
# Whether a picture's row is sky from edge to edge (five points of it).
skyRow() { # skyRow PICTURE WIDTH Y
    local p
    for p in $("$probe" "$1" "3,$3" "$(($2 / 4)),$3" "$(($2 / 2)),$3" "$(($2 * 3 / 4)),$3" "$(($2 - 3)),$3" | tail -n 5); do
        sky "$p" || return 1
    done
}

# frames.txt holds one line per position printed, in order (a position
# without a fix that the receiver may give before the log's first, on a busy
# machine, may share the first frame): the picture's name (the drive's time
# in seven digits), the time, the metres left to the destination and 1 while
# guidance is on; every picture is there, of the size asked for.
checkFrames() { # checkFrames WHAT OUT DIR SIZE
    local what=$1 out=$2 dir=$3 size=$4
    [ -f "$dir/frames.txt" ] || { fail "$what: no frames.txt"; return; }
    local positions before frames
    positions=$(grep -c $'^POS\t' "$out")
    before=$(awk -F'\t' '$1 == "POS" { if ($2 == 2) exit; ++n } END { print n + 0 }' "$out")
    frames=$(wc -l <"$dir/frames.txt")
    [ "$positions" -gt 0 ] && [ "$frames" -le "$positions" ] && [ "$frames" -ge $((positions - before)) ] \
        || fail "$what: $frames frames for $positions positions ($before before the first fix)"
    awk '{ name = sprintf("frame-%07d.png", $2); if ($1 != name || $3 !~ /^[0-9]+$/ || ($4 != 0 && $4 != 1) \
        || $2 <= last) { print; exit 1 } last = $2 }' "$dir/frames.txt" >"$work/bad" \
        || fail "$what: frames.txt line $(cat "$work/bad")"
    local shown
    shown=$(cd "$dir" && cut -d ' ' -f 1 frames.txt | xargs "$probe" --sizes | grep -cx "$size")
    [ "$shown" -eq "$frames" ] || fail "$what: $shown of $frames pictures are whole $size pictures"
    grep -q ' 1$' "$dir/frames.txt" || fail "$what: no frame with guidance"
}

# The device's own log, inside the root: the drive arrives; every third
# position gets a frame, in the bird view at a steep tilt on a landscape
# screen, the sky at the top.
"$navcli" "${drive[@]}" --log "$own" --every 3 --frames "$work/own" --size 320x240 --perspective --tilt 80 \
    >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "own log: exit $status: $(cat "$work/err")"
[ "$(tail -n 2 "$work/out" | head -n 1)" = $'REACHED\tdestination' ] || fail "own log: not reached"
grep -q $'^SAY\t' "$work/out" && grep -q $'^ADVICE\t' "$work/out" || fail "own log: no guidance spoken"
checkFrames "own log" "$work/out" "$work/own" 320x240
last=$(tail -n 1 "$work/own/frames.txt" | cut -d' ' -f3)
[ "${last:-999}" -lt 100 ] || fail "own log: the last frame $last m before the destination"
first=$(head -n 1 "$work/own/frames.txt" | cut -d' ' -f1)
skyRow "$work/own/$first" 320 2 || fail "own log: no sky above the bird view"

# The same log outside the root: copied in for the drive, gone after it;
# the same fixes as in place (the frames change none): every third printed
# there is one of these, in order. (Which are printed depends on a position
# without a fix that the receiver may give before the first on a busy
# machine.)
cp "$own" "$work/outside.txt"
"$navcli" "${drive[@]}" --log "$work/outside.txt" >"$work/out2" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "log outside the root: exit $status: $(cat "$work/err")"
left=$(find "$r" -name '.navcli-log-*')
[ -z "$left" ] || fail "log outside the root: its copy is left: $left"
fixes() { grep $'^POS\t2\t' "$1"; }
[ -n "$(fixes "$work/out")" ] && awk 'NR == FNR { all[++n] = $0; next } { while (k < n && all[++k] != $0) { } if (all[k] != $0) exit 1 }' \
    <(fixes "$work/out2") <(fixes "$work/out") || fail "log outside the root: other fixes than in place"

# Cut in half (in the middle of a sentence): the drive ends with the log,
# exit 1 with one line saying so; a frame for every position, in the plan
# view (no sky).
head -c 5000 "$own" >"$work/half.txt"
"$navcli" "${drive[@]}" --log "$work/half.txt" --frames "$work/half" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 1 ] || fail "half a log: exit $status"
[ "$(cat "$work/err")" = "navcli: drive: the log ended before the destination" ] \
    || fail "half a log: message $(cat "$work/err")"
grep -q $'^REACHED' "$work/out" && fail "half a log: reached"
checkFrames "half a log" "$work/out" "$work/half" 240x320
first=$(head -n 1 "$work/half/frames.txt" | cut -d' ' -f1)
skyRow "$work/half/$first" 240 2 && fail "half a log: sky in the plan view"

# The perspective's tilt: the one stored in prefs.ini ([birdview] angle, 84
# here) unless --tilt gives one. At 84 degrees the horizon stands lower on
# the screen than at 65: a row between them is sky at 84 only.
prefs="$r/My Flash Disk/prefs.ini"
sed -i 's/^angle=.*/angle=84/' "$prefs"
for tilt in stored 65; do
    args=()
    [ $tilt = stored ] || args=(--tilt "$tilt")
    "$navcli" "${drive[@]}" --log "$work/half.txt" --every 20 --frames "$work/tilt-$tilt" --perspective \
        "${args[@]}" >/dev/null 2>&1
    first=$(head -n 1 "$work/tilt-$tilt/frames.txt" 2>/dev/null | cut -d' ' -f1)
    if [ -z "$first" ]; then
        fail "tilt $tilt: no frame"
    elif [ $tilt = stored ]; then
        skyRow "$work/tilt-$tilt/$first" 240 140 || fail "stored tilt 84: no sky at row 140"
    else
        skyRow "$work/tilt-$tilt/$first" 240 110 && ! skyRow "$work/tilt-$tilt/$first" 240 140 \
            || fail "--tilt 65: not the horizon of 65 degrees"
    fi
done
sed -i 's/^angle=.*/angle=65/' "$prefs"

# A circle beside the route: guidance recalculates off the route and back,
# and every position still gets its frame; the drive arrives.
circle=$(awk 'BEGIN { for (k = 0; k <= 16; ++k) { a = 3.14159265 + 6.2831853 * k / 16;
    printf "%s%.6f %.6f", k ? ", " : "", 8.507107 + 0.001107 * cos(a), 49.507 + 0.000719 * sin(a) } }')
"$nmeasim" "$work/circle.txt" --leg "8.50600 49.50300, 8.50600 49.50700, $circle, 8.50600 49.51000, \
8.51725 49.51000" --speed 36 >/dev/null || fail "nmeasim: the circle"
"$navcli" "${drive[@]}" --log "$work/circle.txt" --frames "$work/circle" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 0 ] || fail "circle: exit $status: $(cat "$work/err")"
grep -q $'^RECALC\tend' "$work/out" || fail "circle: no recalculation"
checkFrames "circle" "$work/out" "$work/circle" 240x320

# Logs without a fix (empty, garbage only) and one whose fixes lie off the
# map: exit 1, one line why; no guidance, no frame.
: >"$work/empty.txt"
printf 'garbage\r\n$GPGGA,broken\r\n\001\002\377\r\n$GPXXX,1*00\r\n' >"$work/garbage.txt"
# A drive some ten kilometres from the demo town, off its map.
"$nmeasim" "$work/off.txt" --leg "8.40000 49.40000, 8.40000 49.40500" >/dev/null || fail "nmeasim: off the map"
while IFS='|' read -r what file why; do
    rm -rf "$work/none"
    "$navcli" "${drive[@]}" --log "$work/$file" --frames "$work/none" >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 1 ] || fail "$what: exit $status"
    # shellcheck disable=SC2053
    [[ "$(cat "$work/err")" == ${why//FILE/$work/$file} ]] || fail "$what: message $(cat "$work/err")"
    grep -q $'^NAV\ton' "$work/out" && fail "$what: guidance"
    [ -s "$work/none/frames.txt" ] && fail "$what: frames"
done <<CASES
an empty log|empty.txt|navcli: --log FILE: no fix in the log
a log of garbage|garbage.txt|navcli: --log FILE: no fix in the log
a log off the map|off.txt|navcli: drive: no route from the log's first fix (status *)
CASES

# A file that cannot be a log: exit 2, one line "navcli: --log FILE: why",
# nothing on stdout; so are the options' misuses.
mkdir "$work/folder"
for c in "missing.txt|no such file" "folder|is a folder"; do
    file=${c%%|*}
    "$navcli" "${drive[@]}" --log "$work/$file" >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 2 ] && [ ! -s "$work/out" ] || fail "--log $file: exit $status, $(cat "$work/out")"
    [ "$(cat "$work/err")" = "navcli: --log $work/$file: ${c#*|}" ] || fail "--log $file: $(cat "$work/err")"
done
: >"$work/blocked"
"$navcli" "${drive[@]}" --frames "$work/blocked" >"$work/out" 2>"$work/err"
status=$?
[ $status -eq 2 ] && [ ! -s "$work/out" ] && grep -q "^navcli: --frames $work/blocked: cannot be made: " "$work/err" \
    || fail "--frames over a file: exit $status, $(cat "$work/err")"
while IFS='|' read -r args why; do
    # shellcheck disable=SC2086
    "$navcli" "${drive[@]}" $args >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 2 ] && [ ! -s "$work/out" ] && [ "$(head -n 1 "$work/err")" = "navcli: $why" ] \
        || fail "$args: exit $status, $(head -n 1 "$work/err")"
done <<'CASES'
--perspective|--perspective: needs --frames DIR
--frames x --tilt 40|--tilt: needs --perspective
--frames x --perspective --tilt 85|--tilt: bad value "85" (1..84)
--frames x --perspective --tilt 0|--tilt: bad value "0" (1..84)
--size 320x240|--size: needs --png FILE or --frames DIR
--log|--log: needs a value
CASES
"$navcli" --root "$r" --dataset demo-town route --from 8.50600 49.50300 --country Deutschland --city Mühlenau \
    --street Hauptstraße --log "$own" >"$work/out" 2>"$work/err"
[ $? -eq 2 ] && grep -q '^navcli: unknown option --log$' "$work/err" || fail "route --log: $(cat "$work/err")"

exit $failed
