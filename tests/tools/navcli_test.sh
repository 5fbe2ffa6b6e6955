#!/bin/bash
# navcli on the generated demo town: cities, postal codes, street groups and
# house numbers.
set -u
mapgen=$1 navcli=$2 src=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
"$mapgen" "$src/data/maps/demo-town.txt" "$work/out" >/dev/null || { echo "mapgen failed"; exit 1; }
out=$("$navcli" --data "$work/out" search cities Mühl 2>"$work/err")
[ $? -eq 0 ] || fail "cities exit"
echo "$out" | cut -f3 | grep -qx "Mühlenau" || fail "cities: $out"
[ -s "$work/err" ] && fail "stderr: $(cat "$work/err")"
area=$(echo "$out" | head -n 1 | cut -f2)
# Exactly the street names of the description that begin with the prefix
# (for prefixes that no name holds further in).
for prefix in Mühlen Mü Sonn; do
    want=$(grep -o '^street "[^"]*"\( alt "[^"]*"\)*' "$src/data/maps/demo-town.txt" | grep -o '"[^"]*"' \
        | tr -d '"' | grep "^$prefix" | sort -u | tr '\n' ' ')
    got=$("$navcli" --data "$work/out" search streets --country 17 "$area" "$prefix" | cut -f1 | sort | tr '\n' ' ')
    [ -n "$want" ] && [ "$got" = "$want" ] || fail "streets $prefix: '$got', want '$want'"
done
nums=$("$navcli" --data "$work/out" search numbers --country 17 "$area" Bergring | cut -f1 | tr '\n' ' ')
[ "$nums" = "1 8 9 12 17A 38B " ] || fail "numbers: $nums"
"$navcli" --data "$work/out" search cities Xyz >/dev/null 2>&1
[ $? -eq 1 ] || fail "no city: not 1"
# The postal search: each code of the description (and a prefix of both)
# lists the town with the code it matched; an unknown code lists nothing.
for code in 74101 74102 7410; do
    out=$("$navcli" --data "$work/out" search postal --country 17 "$code" 2>"$work/err")
    [ $? -eq 0 ] || fail "postal $code exit"
    echo "$out" | cut -f3 | grep -qx "Mühlenau" || fail "postal $code: $out"
    echo "$out" | cut -f4 | grep -q "^$code" || fail "postal $code code: $out"
    [ -s "$work/err" ] && fail "postal $code stderr: $(cat "$work/err")"
done
"$navcli" --data "$work/out" search postal --country 17 99999 >/dev/null 2>&1
[ $? -eq 1 ] || fail "no postal code: not 1"
exit $failed
