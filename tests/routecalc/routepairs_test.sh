#!/usr/bin/env bash
# routepairs on the unit-test town: seeded pairs route near the turn-aware
# yardstick (exit 0, a summary without failures) in each route mode, the same
# seed lists the same pairs, and usage faults exit 2 with one stderr line.
# Arguments: routepairs UNIT_TOWN_DESCRIPTION
set -euo pipefail
routepairs=$1 town=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$routepairs" "$town" --pairs 20 --seed 3 --min-km 0.2 --max-km 5 --worst 2 --list "$work/a.txt" >"$work/out.txt" \
  || fail "routepairs: $(cat "$work/out.txt")"
grep -q $'^summary\tunit-town\tpairs\t20\tskipped\t0\tfailures\t0\t' "$work/out.txt" || fail "summary: $(cat "$work/out.txt")"
[ "$(grep -c '^worst' "$work/out.txt")" = 2 ] || fail "two worst lines expected"
"$routepairs" "$town" --pairs 20 --seed 3 --min-km 0.2 --max-km 5 --worst 0 --list "$work/b.txt" >/dev/null
cmp -s "$work/a.txt" "$work/b.txt" || fail "the same seed listed other pairs"
[ "$(grep -vc '^#' "$work/a.txt")" = 20 ] || fail "20 listed pairs expected"
grep -q $'\ttype\tfast$' "$work/out.txt" || fail "fast by default: $(grep summary "$work/out.txt")"

# The shortest and mixed routes against the yardstick priced as their modes;
# the shortest held to the fastest routes' lengths.
for type in short mixed; do
  "$routepairs" "$town" --type $type --pairs 20 --seed 3 --min-km 0.2 --max-km 5 --worst 0 >"$work/$type.txt" \
    || fail "routepairs --type $type: $(cat "$work/$type.txt")"
  grep -q $'^summary\tunit-town\tpairs\t20\tskipped\t0\tfailures\t0\t.*\ttype\t'$type "$work/$type.txt" \
    || fail "$type summary: $(cat "$work/$type.txt")"
done
grep -q $'\tover-fastest\t' "$work/short.txt" || fail "no over-fastest figure: $(cat "$work/short.txt")"

for args in "" "$town --pairs 0" "$town --min-km 5 --max-km 1" "$town --bogus" "$town --type slow" "/nonexistent/town.txt"; do
  set +e
  # shellcheck disable=SC2086
  "$routepairs" $args >/dev/null 2>"$work/err.txt"
  rc=$?
  set -e
  [ "$rc" = 2 ] || fail "'$args': exit $rc, 2 expected"
  grep -q '^routepairs: ' "$work/err.txt" || fail "'$args': no routepairs: line"
done
echo ok
