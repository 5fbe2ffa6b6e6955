#!/usr/bin/env bash
# stylegen end to end on the default style set: file lines and summary, the
# same bytes on a second run, icons as BMP files, and both files listed whole
# by styledump.
# Arguments: STYLEGEN STYLEDUMP SOURCE_DIR
set -u
stylegen=$1 styledump=$2 src=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

"$stylegen" "$src/data/styles/default.txt" "$tmp/a" --icons "$tmp/icons" >"$tmp/out" 2>"$tmp/err" ||
  fail "stylegen exited $?: $(cat "$tmp/err")"
grep -q "^$tmp/a/default-day.rvs	[0-9]*$" "$tmp/out" || fail "no line for the day file"
grep -q "^$tmp/a/default-night.rvs	[0-9]*$" "$tmp/out" || fail "no line for the night file"
grep -q "^$tmp/icons/101-fuel-day.bmp	822$" "$tmp/out" || fail "no line for the fuel icon"
summary=$(tail -n 1 "$tmp/out")
[ "$summary" = "default: day lines 23, icons 21, texts 19, areas 5; night lines 23, icons 21, texts 19, areas 5" ] ||
  fail "summary: $summary"
[ "$(head -c 2 "$tmp/icons/1010-motorway_shield-night.bmp")" = "BM" ] || fail "the shield icon is no BMP"

"$stylegen" "$src/data/styles/default.txt" "$tmp/b" >/dev/null || fail "second run exited $?"
for f in default-day.rvs default-night.rvs; do
  cmp -s "$tmp/a/$f" "$tmp/b/$f" || fail "$f differs between two runs"
done

for variant in day night; do
  "$styledump" "$tmp/a/default-$variant.rvs" >"$tmp/dump" || fail "styledump $variant exited $?"
  for kind in line icon text area; do
    count=$(grep -c "^$kind	[0-9]" "$tmp/dump")
    case $kind in
    line) want=23 ;; icon) want=21 ;; text) want=19 ;; area) want=5 ;;
    esac
    [ "$count" -eq "$want" ] || fail "$variant: $count $kind styles, not $want"
  done
done

# Sign icons: one BMP per listed name, named exactly as listed (no
# extension), blank lines skipped; a name that is no plain file name refuses
# the list before anything is written.
printf 'Traffic\r\n\nÖlspur\nRoad works\n' >"$tmp/signs.txt"
"$stylegen" --signs "$tmp/signs.txt" "$tmp/signs" >"$tmp/out" 2>"$tmp/err" || fail "--signs exited $?: $(cat "$tmp/err")"
[ "$(ls "$tmp/signs" | wc -l)" -eq 3 ] || fail "--signs wrote $(ls "$tmp/signs" | tr '\n' ' ')"
for name in Traffic Ölspur "Road works"; do
  [ "$(head -c 2 "$tmp/signs/$name")" = "BM" ] || fail "no sign BMP named $name"
  grep -q "^$tmp/signs/$name	[0-9]*$" "$tmp/out" || fail "no line for the sign $name"
done
[ "$(tail -n 1 "$tmp/out")" = "signs 3" ] || fail "--signs summary: $(tail -n 1 "$tmp/out")"
"$stylegen" --signs "$src/data/styles/signs.txt" "$tmp/demo-signs" >/dev/null || fail "--signs of signs.txt exited $?"
for name in $(cat "$src/data/styles/signs.txt"); do
  [ -s "$tmp/demo-signs/$name" ] || fail "no sign for $name of signs.txt"
done
printf 'Traffic\nsub/name\n' >"$tmp/bad.txt"
"$stylegen" --signs "$tmp/bad.txt" "$tmp/bad" >/dev/null 2>"$tmp/err"
[ $? -eq 1 ] || fail "a name with a folder was not refused"
[ -e "$tmp/bad" ] && fail "a refused list wrote files"

exit $failed
