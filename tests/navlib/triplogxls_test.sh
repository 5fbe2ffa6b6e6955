#!/usr/bin/env bash
# triplogxls and cfbdump end to end: the demo trip log and its spreadsheet,
# the directory and the workbook stream of the compound file, and a converted
# text file whose cells, row and column range come back from the workbook.
# Arguments: TRIPLOGXLS CFBDUMP.
set -u
triplogxls=$1
cfbdump=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

"$triplogxls" --demo "$tmp/demo" >"$tmp/paths" 2>/dev/null || fail "--demo exited $?"
[ "$(cat "$tmp/paths")" = "$(printf '%s\n%s' "$tmp/demo/triplog.xls.tmp" "$tmp/demo/triplog.xls")" ] \
  || fail "--demo printed: $(cat "$tmp/paths")"
# Two trips: a header and three rows each; umlauts and sharp s in code-page bytes.
[ "$(grep -c $'^Start\t' "$tmp/demo/triplog.xls.tmp")" -eq 2 ] || fail "demo: not two trips"
[ "$(wc -l <"$tmp/demo/triplog.xls.tmp")" -eq 8 ] || fail "demo: not eight lines"
grep -q $'M\xfcllerstra\xdfe' "$tmp/demo/triplog.xls.tmp" || fail "demo: the street is not in the code page"

"$cfbdump" "$tmp/demo/triplog.xls" >"$tmp/dir" || fail "cfbdump exited $?"
cut -f 1,2 "$tmp/dir" | tr '\n' ' ' | grep -qx $'Root Entry\troot Book\tstream ' \
  || fail "cfbdump listed: $(cat "$tmp/dir")"
"$cfbdump" "$tmp/demo/triplog.xls" --stream book >"$tmp/book" || fail "cfbdump --stream exited $?"
head -n 1 "$tmp/book" | grep -q '^09 08 08 00 00 05 05 00 ' || fail "the stream begins: $(head -n 1 "$tmp/book")"
# CODEPAGE 1252 right after the globals' BOF, so that readers decode the labels.
tr '\n' ' ' <"$tmp/book" | grep -q '^09 08 08 00 00 05 05 00 3d 11 ca 07 42 00 02 00 e4 04 3d 00 ' \
  || fail "no CODEPAGE 1252 after the BOF: $(head -n 2 "$tmp/book")"
"$cfbdump" "$tmp/demo/triplog.xls" --stream Nothing >/dev/null 2>&1
[ $? -eq 1 ] || fail "a missing stream does not exit 1"

# Two lines of three fields, one empty: LABELs (type 04 02) for the five
# non-empty fields and DIMENSIONS (00 02) rows 0..2, columns 0..3 (last + 1).
printf 'a\tbb\tc\r\nd\t\te\n' >"$tmp/t.txt"
"$triplogxls" "$tmp/t.txt" "$tmp/t.xls" >/dev/null || fail "converting exited $?"
hex=$("$cfbdump" "$tmp/t.xls" --stream Book | tr '\n' ' ')
[ "$(grep -o '04 02 0[9a] 00 0[01] 00 0[0-2] 00 0f 00 0[12] 00' <<<"$hex" | wc -l)" -eq 5 ] \
  || fail "not five LABELs: $hex"
grep -q '00 02 0a 00 00 00 02 00 00 00 03 00 00 00' <<<"$hex" || fail "DIMENSIONS not rows 0..2, columns 0..3"
grep -q '04 02 0a 00 00 00 01 00 0f 00 02 00 62 62' <<<"$hex" || fail "no LABEL bb at row 0, column 1"
"$triplogxls" "$tmp/t.txt" "$tmp/t.xls" >/dev/null 2>&1
[ $? -eq 2 ] && [ -s "$tmp/t.xls" ] || fail "an existing spreadsheet is not refused"

exit $failed
