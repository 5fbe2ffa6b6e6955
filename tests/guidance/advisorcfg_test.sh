#!/usr/bin/env bash
# The configuration tool on the sample configuration, as a folder, packed into
# a container and through --root: the same dump, decision and spoken lines.
# Arguments: the tool, the container packer, the sample folder.
set -u
advisorcfg=$1
sfspack=$2
sample=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
mkdir -p "$tmp/OUT" "$tmp/root/CONFIGFILES"
"$sfspack" "$sample" "$tmp/OUT/ADVISOR.SFS" >/dev/null || { echo "sfspack failed" >&2; exit 1; }
cp "$tmp/OUT/ADVISOR.SFS" "$tmp/root/CONFIGFILES/advisor.sfs"

run() { # name, then the PATH arguments
  local name=$1
  shift
  "$advisorcfg" "$@" --dump >"$tmp/$name.dump" 2>"$tmp/err" || fail "$name --dump: $(cat "$tmp/err")"
  "$advisorcfg" "$@" --decide T_Street Relative_Direction_Of_TS=Left >"$tmp/$name.decide" 2>"$tmp/err" \
    || fail "$name --decide: $(cat "$tmp/err")"
  "$advisorcfg" "$@" --spoken "[Richtung] #A203#" >"$tmp/$name.spoken" 2>"$tmp/err" \
    || fail "$name --spoken: $(cat "$tmp/err")"
}
run folder "$sample"
run container "$tmp/OUT/ADVISOR.SFS"
run root --root "$tmp/root" '\'

grep -q $'^general\tMaxDist\t2000$' "$tmp/folder.dump" || fail "dump: no MaxDist"
grep -q $'^sentence\tx0x\t\\[x00\\] \\[x\\]$' "$tmp/folder.dump" || fail "dump: no x0x row"
grep -q $'^table\tRoundabouts\tMore_Than_4Exits,StreetType$' "$tmp/folder.dump" || fail "dump: no Roundabouts table"
[ "$(grep -c $'^row\t' "$tmp/folder.dump")" -eq 4 ] || fail "dump: not four rows"
[ "$(cat "$tmp/folder.decide")" = $'decision\tLeft' ] || fail "decide: $(cat "$tmp/folder.decide")"
[ "$(cat "$tmp/folder.spoken")" = $'spoken\t[Richtung] [A][200] [3 geschlossen]\ndisplay\tRichtung A203' ] \
  || fail "spoken: $(cat "$tmp/folder.spoken")"
for name in container root; do
  for what in dump decide spoken; do
    cmp -s "$tmp/folder.$what" "$tmp/$name.$what" || fail "$name --$what differs from the folder's"
  done
done

# A decision without a value of its condition, with the value another case,
# and a module no table has.
[ "$("$advisorcfg" "$sample" --decide t_street)" = $'decision\t' ] || fail "decide without values"
[ "$("$advisorcfg" "$sample" --decide T_Street Relative_Direction_Of_TS=left)" = $'decision\t' ] \
  || fail "decide with a value in other case"
"$advisorcfg" "$sample" --decide Nowhere >"$tmp/out" 2>"$tmp/err"
[ $? -eq 1 ] && [ ! -s "$tmp/out" ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "decide of a missing module"
# Column 1 reads the English texts.
"$advisorcfg" "$sample" --column 1 --dump | grep -q $'^sentence\tTurnLeft\t\\[turn left\\]$' || fail "column 1"
exit $failed
