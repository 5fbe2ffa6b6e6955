#!/usr/bin/env bash
# rdsconv and rdsdecode end to end: written group text, a capture written
# here, and the real captures of the shared data when they are there.
# Arguments: RDSCONV RDSDECODE SHARED_DATA
set -u
conv=$1 decode=$2 shared=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# A small capture: a system group (table 7), a damaged group, a single-group message.
printf '%% RDS hexgroups\nD311 3010 01C0 CD46 @t\nD311 ---- 01C0 CD46 @t\nD311 8008 1234 0005 @t\nbad line\n' >"$tmp/c.rds"
out=$("$conv" "$tmp/c.rds" "$tmp/c.txt")
[ "$out" = "groups=3 written=2 damaged=1 malformed=1" ] || fail "rdsconv: $out"
[ "$(cat "$tmp/c.txt")" = "$(printf 'D311301001C0CD46\nD311800812340005')" ] || fail "rdsconv wrote: $(cat "$tmp/c.txt")"
expected=$(printf '# ltn 7\nD3111C08123400050000000000000000000000000000\tS\tD311\t7\t0\t2\t564\t5\n')
[ "$("$decode" "$tmp/c.txt" | head -n 2)" = "$expected" ] || fail "rdsdecode on text: $("$decode" "$tmp/c.txt")"
[ "$("$decode" "$tmp/c.txt" | tail -n 1)" = "# messages=1 single=1 multi=0 distinct=1" ] || fail "rdsdecode summary"
[ "$("$decode" "$tmp/c.rds" | tail -n 1)" = "# groups=3 damaged=1 messages=1 single=1 multi=0 distinct=1" ] ||
  fail "rdsdecode on a capture: $("$decode" "$tmp/c.rds" | tail -n 1)"
# A file in neither form is refused and OUT is not created.
printf 'nothing\n' >"$tmp/n.txt"
"$conv" "$tmp/n.txt" "$tmp/out" 2>/dev/null
[ $? -eq 1 ] && [ ! -e "$tmp/out" ] || fail "rdsconv on text that is no capture"
ls "$tmp" | grep -q 'out\.' && fail "rdsconv left a temporary file"

rds=$shared/rds
if [ ! -d "$rds" ]; then
  echo "skipped: no RDS captures in $rds"
  exit $failed
fi
while IFS='|' read -r file conv_line decode_line ltn; do
  got=$("$conv" "$rds/$file" "$tmp/x.txt")
  [ "$got" = "$conv_line" ] || fail "rdsconv $file: $got"
  "$decode" "$rds/$file" >"$tmp/d"
  [ "$(tail -n 1 "$tmp/d")" = "# $decode_line" ] || fail "rdsdecode $file: $(tail -n 1 "$tmp/d")"
  [ "$(grep '^# [le]' "$tmp/d" | paste -sd,)" = "$ltn" ] || fail "rdsdecode $file: $(grep '^# [le]' "$tmp/d")"
  diff <(grep -v '^#' "$tmp/d") <("$decode" "$tmp/x.txt" | grep -v '^#') >/dev/null ||
    fail "rdsdecode $file: the converted file decodes differently"
done <<'LIST'
at-oe1-A201-2021-07-26.spy|groups=1054 written=1054 damaged=0 malformed=0|groups=1054 damaged=0 messages=80 single=53 multi=27 distinct=7|# ltn 1
de-wdr5-D395-2019-05-05.spy|groups=9789 written=9346 damaged=443 malformed=0|groups=9789 damaged=443 messages=346 single=161 multi=185 distinct=19|# ltn 1
de-brf914-D32C-2018-11-01-encrypted-tmc.rds|groups=3201 written=3061 damaged=140 malformed=0|groups=3201 damaged=140 messages=411 single=366 multi=45 distinct=150|# ltn 0,# encrypted
LIST
exit $failed
