#!/usr/bin/env bash
# Packs a folder with sfspack, lists it and reads an entry back with sfsls.
# Arguments: sfspack sfsls folder
set -u
pack=$1 ls=$2 dir=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

"$pack" "$dir" "$tmp/x.sfs" 2>"$tmp/err" || fail "sfspack failed"
[ -s "$tmp/err" ] && fail "sfspack printed on success"
"$ls" "$tmp/x.sfs" >"$tmp/list" || fail "sfsls failed"
(cd "$dir" && find . -type f -printf '%P\t%s\tstored\n' | LC_ALL=C sort) >"$tmp/expected"
LC_ALL=C sort "$tmp/list" | cmp - "$tmp/expected" || fail "listing differs"
"$ls" "$tmp/x.sfs" --cat CMakeLists.txt | cmp - "$dir/CMakeLists.txt" || fail "--cat"
"$ls" "$tmp/x.sfs" --cat CMAKELISTS.TXT | cmp - "$dir/CMakeLists.txt" || fail "--cat upper case"

echo "no container" >"$tmp/plain.sfs"
"$ls" "$tmp/plain.sfs" >/dev/null 2>"$tmp/err" && fail "sfsls accepted a plain file"
[ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "sfsls error is not one line"
"$ls" "$tmp/x.sfs" --cat none.txt >/dev/null 2>"$tmp/err" && fail "sfsls found a missing name"
[ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "sfsls error is not one line"
"$pack" "$tmp/missing" "$tmp/y.sfs" 2>"$tmp/err" && fail "sfspack packed a missing folder"
[ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "sfspack error is not one line"
exit 0
