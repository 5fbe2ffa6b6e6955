#!/usr/bin/env bash
# layoutcheck on a portrait and a landscape folder with one fine section and
# one faulty section of each kind: the listed lines, the findings naming file
# and section, and the exit status.
# Arguments: LAYOUTCHECK
set -u
layoutcheck=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

mkdir "$tmp/portrait" "$tmp/landscape" "$tmp/fine"
printf '[resolution]\r\nx=240\r\ny=320\r\n' >"$tmp/portrait/resolutionlt.ini"
# Saved by a desktop editor with a UTF-8 byte-order mark, which the program skips.
printf '\xEF\xBB\xBF[back]\r\nx=0\r\ny=280\r\ncx=40\r\ncy=40\r\n' >"$tmp/portrait/DefaultLt.ini"
printf '%s\r\n' '[ok]' 'x=10' 'y=10' 'cx=220' 'cy=30' 'below=BACK' 'above=city' \
  '[city]' 'x=-1000' 'y=-1000' 'cx=100' 'cy=20' \
  '[wide]' 'x=200' 'y=0' 'cx=41' 'cy=10' \
  '[negative]' 'x=0' 'y=0' 'cx=-5' 'cy=10' \
  '[text]' 'x=1O' 'y=0' \
  '[lost]' 'x=0' 'y=0' 'left=nowhere' >"$tmp/portrait/testviewlt.ini"
printf '[resolution]\r\nx=320\r\ny=240\r\n' >"$tmp/landscape/resolutionlt.ini"
printf '[wide]\r\nx=200\r\ny=0\r\ncx=41\r\ncy=10\r\n' >"$tmp/landscape/testviewlt.ini"
printf '[low]\r\nx=0\r\ny=230\r\ncx=10\r\ncy=20\r\n' >>"$tmp/landscape/testviewlt.ini"
cp "$tmp/landscape/testviewlt.ini" "$tmp/fine/"
printf 'not a layout file\n' >"$tmp/portrait/notes.txt"

"$layoutcheck" "$tmp/portrait" >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" -eq 1 ] || fail "portrait folder: exit $status, not 1"
expect_line() {
  grep -qxF "$1" "$tmp/out" || fail "no line: $1"
}
expect_line "DefaultLt.ini	back	0	280	40	40	-	-	-	-"
expect_line "testviewlt.ini	ok	10	10	220	30	city	BACK	-	-"
expect_line "testviewlt.ini	city	-	-	100	20	-	-	-	-"
expect_line "testviewlt.ini	text	1O	0	-	-	-	-	-	-"
[ "$(wc -l <"$tmp/out")" -eq 7 ] || fail "not 7 lines: $(cat "$tmp/out")"
grep -q "resolutionlt" "$tmp/out" && fail "resolutionlt.ini listed"
expect_finding() {
  grep -qF "$1" "$tmp/err" || fail "no finding: $1 in $(cat "$tmp/err")"
}
expect_finding "layoutcheck: $tmp/portrait/testviewlt.ini: [wide]: x 200 to 241 leaves the design space 0 to 240"
expect_finding "layoutcheck: $tmp/portrait/testviewlt.ini: [negative]: cx -5 is a negative size"
expect_finding "layoutcheck: $tmp/portrait/testviewlt.ini: [text]: x: 1O is not a number"
expect_finding "layoutcheck: warning: $tmp/portrait/testviewlt.ini: [lost]: left: nowhere names no section"
[ "$(wc -l <"$tmp/err")" -eq 4 ] || fail "not 4 findings: $(cat "$tmp/err")"

# The landscape design space holds what is too wide in portrait; 230 + 20 is too low.
"$layoutcheck" "$tmp/landscape" >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" -eq 1 ] || fail "landscape folder: exit $status, not 1"
grep -q "\[wide\]" "$tmp/err" && fail "wide refused in landscape"
expect_finding "[low]: y 230 to 250 leaves the design space 0 to 240"

# Without resolutionlt.ini the design space is 240 x 320; a warning is no error.
printf '[a]\r\nabove=b\r\n' >"$tmp/fine/warnlt.ini"
sed -i 's/y=230/y=200/; s/cx=41/cx=40/' "$tmp/fine/testviewlt.ini"
"$layoutcheck" "$tmp/fine" >"$tmp/out" 2>"$tmp/err"
status=$?
[ "$status" -eq 0 ] || fail "fine folder: exit $status, not 0: $(cat "$tmp/err")"
[ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "fine folder: not one warning: $(cat "$tmp/err")"

# A design size that is not positive.
printf '[resolution]\r\nx=0\r\n' >"$tmp/fine/resolutionlt.ini"
"$layoutcheck" "$tmp/fine" >/dev/null 2>"$tmp/err"
[ $? -eq 1 ] || fail "design width 0 accepted"
expect_finding "[resolution]: x: 0 is not a positive design size"

exit $failed
