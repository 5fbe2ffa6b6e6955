#!/bin/bash
# navcli's device-root mode: the unit-test town put into a device root made by
# mkdevice with init, then searched and an address built through the core over
# the production back end; a data set the root does not have.
set -u
mapgen=$1 mkdevice=$2 navcli=$3 src=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
"$mapgen" "$src/testsupport/maps/unit-town.txt" "$work/unit-town" >/dev/null || { echo "mapgen failed"; exit 1; }
"$mkdevice" "$work/root" --data "$src/data" >/dev/null 2>"$work/err" || { echo "mkdevice: $(cat "$work/err")"; exit 1; }
r="$work/root"

out=$("$navcli" --root "$r" init --data "$work/unit-town" --name Unit-Town 2>"$work/err")
[ $? -eq 0 ] || fail "init exit: $(cat "$work/err")"
echo "$out" | grep -qx $'WROTE\t\\\\Storage Card\\\\Unit-Town\\\\maps\\\\unit-town.lvl' || fail "init: no map list line: $out"
echo "$out" | tail -n 1 | grep -q $'^WROTE\t.*\\\\NavLib.ini$' || fail "init: no NavLib.ini line: $out"
[ -f "$r/Storage Card/Unit-Town/maps/unit-town.lvl" ] || fail "init: the map list was not copied"

# The data set init made the one in use: no --dataset needed.
out=$("$navcli" --root "$r" search cities Mühl 2>"$work/err")
[ $? -eq 0 ] || fail "search exit: $(cat "$work/err")"
echo "$out" | grep -q $'\tMühlhausen\t' || fail "search cities: $out"

# By its last folder name in any case, and by its full device path.
for name in unit-town '\Storage Card\Unit-Town'; do
    out=$("$navcli" --root "$r" --dataset "$name" address --country Deutschland --city Mühlhausen \
        --street Südring --number 5 2>"$work/err")
    [ $? -eq 0 ] || fail "address ($name) exit: $(cat "$work/err")"
    echo "$out" | grep -q $'^TARGET\t.*\tDeutschland\tMühlhausen\tSüdring\t5$' || fail "address ($name): $out"
done
# The same target as the data-folder mode builds.
data=$("$navcli" --data "$work/unit-town" address --country Deutschland --city Mühlhausen --street Südring --number 5)
[ "$out" = "$data" ] || fail "address differs between the modes: $out / $data"

"$navcli" --root "$r" --dataset nowhere search cities Mühl >/dev/null 2>"$work/err"
[ $? -eq 1 ] || fail "unknown data set: not 1"
grep -q 'Unit-Town' "$work/err" || fail "unknown data set: the names are not listed: $(cat "$work/err")"

"$navcli" --root "$r" init >/dev/null 2>&1
[ $? -eq 2 ] || fail "init without --data: not 2"
"$navcli" --root "$work/none" search countries >/dev/null 2>&1
[ $? -eq 2 ] || fail "missing root: not 2"
exit $failed
