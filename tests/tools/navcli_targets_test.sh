#!/bin/bash
# navcli's target commands on the generated unit-test town: an address stored
# and resolved again, a street no street of the city carries, a question
# answered, and a target list printed.
set -u
mapgen=$1 navcli=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
"$mapgen" "$src/testsupport/maps/unit-town.txt" "$work/out" >/dev/null || { echo "mapgen failed"; exit 1; }
d="$work/out"

addr=$("$navcli" --data "$d" address --country Deutschland --city Mühlhausen --street Südring --number 5 2>"$work/err")
[ $? -eq 0 ] || fail "address exit: $(cat "$work/err")"
echo "$addr" | grep -q $'^TARGET\t.*\tDeutschland\tMühlhausen\tSüdring\t5$' || fail "address: $addr"

# The street must be one of the city's by its name (in the search's case and
# accent folding), not the first one a prefix finds; the same for store.
tab=$'\t'
while IFS='|' read -r street want rest; do
    for command in address store; do
        "$navcli" --data "$d" $command --country Deutschland --city Mühlhausen --street "$street" \
            >"$work/o.txt" 2>"$work/e.txt"
        status=$?
        [ $status -eq "$want" ] || fail "$command --street \"$street\": exit $status, not $want"
        case $want in
        0) grep -q "Mühlhausen.*[|$tab]$rest[|$tab]" "$work/o.txt" || fail "$command --street \"$street\": $(cat "$work/o.txt")" ;;
        1) [ "$(cat "$work/e.txt")" = "navcli: no street \"$street\" in Mühlhausen" ] && [ ! -s "$work/o.txt" ] \
            || fail "$command --street \"$street\": $(cat "$work/e.txt")" ;;
        2) [ ! -s "$work/o.txt" ] && head -n 1 "$work/e.txt" | grep -q '^navcli: ' || fail "$command --street \"\": $(cat "$work/e.txt")" ;;
        esac
    done
done <<'CASES'
|2|
Süd|1|
B|1|
südring|0|Südring
SÜDRING|0|Südring
Südring|0|Südring
Hauptstraße|0|Hauptstraße
CASES

line=$("$navcli" --data "$d" store --country Deutschland --city Mühlhausen --street Südring --number 5 --name Home)
[ $? -eq 0 ] || fail "store exit"
echo "$line" | grep -q '^Home|-|17|.*|Mühlhausen|.*|Südring|5|' || fail "store: $line"
out=$("$navcli" --data "$d" resolve "$line")
[ $? -eq 0 ] || fail "resolve exit"
[ "$(echo "$out" | head -n 1)" = "STATUS 2" ] || fail "resolve status: $out"
echo "$out" | sed -n 2p | cut -f1-4 | grep -qx $'Deutschland\tMühlhausen\tSüdring\t5' || fail "resolve: $out"

out=$("$navcli" --data "$d" resolve "-|-|17|-|-|Mühlhausen|-|Nirgendweg|-|-|-|-|-|-|-|")
[ "$(echo "$out" | head -n 1)" = "STATUS 2" ] || fail "unknown street status: $out"
echo "$out" | sed -n 2p | cut -f2,3 | grep -qx $'Mühlhausen\t' || fail "unknown street: $out"

# A position alone, just off Südring with no element under it: matched to the
# nearest road, whose point the target keeps.
out=$("$navcli" --data "$d" resolve "-|-|-|-|-|-|-|-|-|-|-|10.10500|50.00010|-|-|")
[ $? -eq 0 ] && [ "$(echo "$out" | head -n 1)" = "STATUS 2" ] || fail "position alone status: $out"
echo "$out" | sed -n 2p | grep -qx $'Deutschland\tMühlhausen\tSüdring\t\t10.10500\t50.00000' \
    || fail "position alone: $out"

# A city of one character: nothing, exit 1.
"$navcli" --data "$d" resolve "-|-|17|-|-|M|-|Südring|-|-|-|-|-|-|-|" >"$work/out1"
[ $? -eq 1 ] && grep -qx "STATUS 0" "$work/out1" || fail "one-character city"

# A city without a street resolves to the city.
"$navcli" --data "$d" resolve "-|-|17|-|-|Mühlhausen|-|-|-|-|-|-|-|-|-|" | grep -qx "STATUS 3" || fail "city only"

"$navcli" --data "$d" resolve "not a line" >/dev/null 2>&1
[ $? -eq 1 ] || fail "bad line: not 1"

# Target lists are code-page 1252 text with CR LF line ends.
printf '%s\r\n' "$line" "-|-|17|-|-|Großbach|-|-|-|-|-|-|-|-|-|" | iconv -f UTF-8 -t CP1252 >"$work/list.txt"
out=$("$navcli" list "$work/list.txt")
[ $? -eq 0 ] || fail "list exit"
[ "$(echo "$out" | wc -l)" -eq 2 ] && [ "$(echo "$out" | head -n 1)" = "$line" ] || fail "list: $out"
"$navcli" list "$work/none.txt" >/dev/null 2>&1
[ $? -eq 2 ] || fail "list of a missing file: not 2"
exit $failed
