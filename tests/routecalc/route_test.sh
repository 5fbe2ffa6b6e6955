#!/usr/bin/env bash
# The route tool on a written grid town: a long route over three levels and a
# short one on level 0, the first line and the exit status.
# Arguments: the route tool, the map generator.
set -u
route=$1
mapgen=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
"$mapgen" --grid 60 60 0.02 0.0135 --oneway-every 3 "$tmp/out" >/dev/null || { echo "mapgen failed" >&2; exit 1; }

"$route" - "$tmp/out/kwa/grid.rd" 11.0 50.0 12.18 50.7965 --stats >"$tmp/long" 2>"$tmp/err"
status=$?
[ "$status" -eq 0 ] || fail "long route exited $status: $(cat "$tmp/err")"
head -n 1 "$tmp/long" | grep -q $'^code\t6\tdistance\t' || fail "long route: $(head -n 1 "$tmp/long")"
distance=$(head -n 1 "$tmp/long" | cut -f 4)
[ "${distance:-0}" -gt 80000 ] || fail "long route: distance $distance"
settled2=$(grep $'^level\t2\t' "$tmp/long" | cut -f 4)
[ "${settled2:-0}" -gt 0 ] || fail "long route: nothing settled on level 2"

"$route" - "$tmp/out/kwa/grid.rd" 11.0 50.0 11.04 50.0 --stats >"$tmp/short" 2>"$tmp/err"
status=$?
[ "$status" -eq 0 ] || fail "short route exited $status: $(cat "$tmp/err")"
head -n 1 "$tmp/short" | grep -q $'^code\t6\t' || fail "short route: $(head -n 1 "$tmp/short")"
[ "$(grep $'^level\t1\t' "$tmp/short" | cut -f 4)" = 0 ] || fail "short route settled crossings above level 0"

"$route" - "$tmp/missing.rd" 11.0 50.0 11.04 50.0 >/dev/null 2>"$tmp/err"
status=$?
[ "$status" -eq 2 ] || fail "missing network exited $status"
grep -q '^route: cannot open road network: ' "$tmp/err" || fail "missing network: $(cat "$tmp/err")"
exit $failed
