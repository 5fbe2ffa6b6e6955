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
# The sample shows the device's own files: CR LF at the end of every line.
for f in "$sample"/*; do
  [ "$(grep -c $'\r$' "$f")" -eq "$(wc -l <"$f")" ] || fail "$(basename "$f"): a line without CR LF"
done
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
grep -q $'^table\tRoundabouts\tMore_Than_4Exits,TS_Is_Part_Of_Roundabout$' "$tmp/folder.dump" || fail "dump: no Roundabouts table"
[ "$(grep -c $'^row\t' "$tmp/folder.dump")" -eq 7 ] || fail "dump: not seven rows"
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

# --approach: the sample's T_Street advice for "Left" spoken at the start of
# A1, A2a and A3, the last at the A3 distance with 100; with a following
# advice 150 m on, A1 and A2a announce it too.
kind=$("$advisorcfg" "$sample" --decide T_Street Relative_Direction_Of_TS=Left | cut -f2)
expected=$(printf '%s\t%s\t-1\t%s\t%s\t%s\n' \
  1000 0 0 "[nach 1 Kilometer] [links abbiegen]" "[nach 1 Kilometer] [links abbiegen]" \
  500 0 0 "[nach 500 Metern] [links abbiegen]" "[nach 500 Metern] [links abbiegen]" \
  100 100 0 "[jetzt links abbiegen]" "[jetzt links abbiegen]")
out=$("$advisorcfg" "$sample" --approach "$kind" T_Street Ac 1500 2>"$tmp/err") || fail "--approach: $(cat "$tmp/err")"
[ "$out" = "$expected" ] || fail "--approach printed: $out"
out=$("$advisorcfg" "$sample" --column 1 --approach "$kind" T_Street Ac 1500 --next "$kind" T_Street Ac 150)
[ "$(echo "$out" | head -1)" = $'1000\t0\t-1\t1\t[after 1 kilometre] [turn left] [and then] [then turn left]\t[after 1 kilometre] [turn left] [and then] [then turn left]' ] \
  || fail "--approach --next printed: $out"
"$advisorcfg" "$sample" --approach Nowhere T_Street Ac 1500 >"$tmp/out" 2>"$tmp/err"
[ $? -eq 1 ] && [ ! -s "$tmp/out" ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "--approach of a kind without templates"

# --decode on a record of 29 bytes: a listed kind, empty texts, street type
# "Ac", no manoeuvre, flags clear, link 0x01020304, no next link. Encoded
# again it has no route position, so both links read -1.
mkdir -p "$tmp/codes"
printf 'Other=3\r\nTurn.T_Street.Left=7\r\n' >"$tmp/codes/encode.properties"
record=0700000000ffffffff000000000000020041630000
printf "$(echo "${record}04030201ffffffff" | sed 's/../\\x&/g')" >"$tmp/example.bin"
[ "$(wc -c <"$tmp/example.bin")" -eq 29 ] || fail "the example is not 29 bytes"
expected=$(printf 'record\t0\tTurn.T_Street.Left\t%s\tT_Street\t-1\t\t\t\t\t\tAc\t0\t16909060\t-1\nencoded\t0\t%s' \
  '[0-9]*' "${record}ffffffffffffffff")
out=$("$advisorcfg" --decode "$tmp/example.bin" --codes "$tmp/codes/encode.properties" 2>"$tmp/err") \
  || fail "--decode: $(cat "$tmp/err")"
# shellcheck disable=SC2053 # the item index is a pattern
[[ $out == $expected ]] || fail "--decode printed: $out"
"$advisorcfg" --decode "$tmp/codes/encode.properties" >"$tmp/out" 2>"$tmp/err"
[ $? -eq 1 ] && [ ! -s "$tmp/out" ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] \
  || fail "--decode of bytes that hold no whole record"
# --turn: a right angle under the sample's limits reads 89, to the right; a
# U-turn straight back reads 180.
[ "$("$advisorcfg" "$sample" --turn "11.0 48.0, 11.0 48.001" "11.0 48.001, 11.001 48.001")" = $'turn\t1\t89\tRight' ] \
  || fail "--turn right angle"
[ "$("$advisorcfg" "$sample" --turn "8.0 48.0, 8.001 48.0" "8.001 48.0, 8.0 48.0" --opposite)" = $'turn\t7\t180\tUTurn' ] \
  || fail "--turn back"
"$advisorcfg" "$sample" --turn "8.0 48.0" "x" >"$tmp/out" 2>"$tmp/err"
[ $? -eq 2 ] && head -1 "$tmp/err" | grep -q '^advisorcfg: --turn: ' || fail "--turn with a bad shape"
# --junction: three items, the last one the destination of a point of kind 1.
cat >"$tmp/three.txt" <<'EOF'
# three items eastwards, then north
item 1 0 : 8.0 48.0, 8.001 48.0
item 2 0 : 8.001 48.0, 8.002 48.0
armB 9 0 : 8.001 48.0, 8.001 47.999
item 3 0 : 8.002 48.0, 8.002 48.001
element 3 class 1040 name "Hauptstrasse"
destination 1 3
EOF
out=$("$advisorcfg" "$sample" --junction "$tmp/three.txt" 2>"$tmp/err") || fail "--junction: $(cat "$tmp/err")"
[ "$(echo "$out" | grep -c $'^item\t')" -eq 3 ] || fail "--junction: not three items: $out"
echo "$out" | grep -q $'^item\t2\t3\tDestination\t0\t$' || fail "--junction: no destination: $out"
echo "$out" | tail -1 | grep -q $'^condition\tKind_Of_Approaching_Destination\tLast_Item_Of_Route_Result$' \
  || fail "--junction: no kind of approach: $out"
# Field lines follow the conditions of every item with a next item.
echo "$out" | grep -q $'^field\tLength\t' || fail "--junction: no field lines: $out"
[ "$(echo "$out" | grep -c $'^field\tplaceName\t')" -eq 2 ] || fail "--junction: not two place names: $out"
# A T-street: the target turns 88 degrees right, the stem -95 (-106: none).
for stem in "8.000896 48.000998 T_Street" "8.000613 48.000966 Geometric_Setting_3"; do
  set -- $stem
  cat >"$tmp/t.txt" <<EOF
item 1 1000000 length 250 : 8.0 48.0, 8.001 48.0
item 2 0 : 8.001 48.0, 8.001026 47.999
armA 5 0 : 8.001 48.0, $1 $2
element 1 signpost 2 "A7" "Essen"
element 2 name "Hauptstrasse"
EOF
  out=$("$advisorcfg" "$sample" --junction "$tmp/t.txt" 2>"$tmp/err") || fail "--junction $3: $(cat "$tmp/err")"
  echo "$out" | grep -q $'^item\t0\t1\t'"$3"$'\t88\tRight$' || fail "--junction: no $3: $out"
  echo "$out" | grep -q $'^field\tLength\t250$' || fail "--junction: no length: $out"
  echo "$out" | grep -q $'^field\tSignpostInfo\tA7|Essen$' || fail "--junction: no signpost: $out"
  echo "$out" | grep -q $'^field\tToStreet\tHauptstrasse$' || fail "--junction: no target street: $out"
  [ "$3" = T_Street ] && { echo "$out" | grep -q $'^condition\tRelative_Direction_Of_TS\tRight$' \
    || fail "--junction: no T-street direction: $out"; }
done
# The condition lines follow the manoeuvre's condition table, in its order.
while IFS='|' read -r manoeuvre ts arm conditions; do
  cat >"$tmp/c.txt" <<EOF
item 1 0 : 8.0 48.0, 8.001 48.0
item 2 0 : 8.001 48.0, $ts
armA 5 0 : 8.001 48.0, $arm
element 1 class 1040
element 2 class 1040
element 5 class 1060
EOF
  out=$("$advisorcfg" "$sample" --junction "$tmp/c.txt" 2>"$tmp/err") || fail "--junction $manoeuvre: $(cat "$tmp/err")"
  got=$(echo "$out" | awk -F'\t' '$1 == "item" { n++ } n == 1 && $1 == "condition" { printf "%s %s ", $2, $3 }')
  echo "$out" | head -n 1 | grep -q $'^item\t0\t1\t'"$manoeuvre"$'\t' && [ "$got" = "$conditions " ] \
    || fail "--junction $manoeuvre: $got / $(echo "$out" | head -n 1)"
done <<'CASES'
Geometric_Setting_2|8.00187 48.0005|8.001 47.999|Angle_Of_TS_Is_Within_GS2Range True SI_Of_TS_Compared_To_Other_Streets Higher
Look_Like_Bifurcation|8.002 47.99995|8.002 48.00006|SI_Of_TS_Compared_To_Other_Streets Higher TS_Has_Bigger_Angle_To_SAD False Relative_Direction_Of_TS Right
CASES
printf 'item 1 0 : 8.0\n' >"$tmp/bad.txt"
"$advisorcfg" "$sample" --junction "$tmp/bad.txt" >"$tmp/out" 2>"$tmp/err"
[ $? -eq 1 ] && [ "$(wc -l <"$tmp/err")" -eq 1 ] || fail "--junction of a bad description"
"$advisorcfg" "$sample" --junction "$tmp/missing.txt" >"$tmp/out" 2>"$tmp/err"
[ $? -eq 2 ] || fail "--junction of a missing file"
# --advise on the shared route: the four advices with their kinds and codes,
# the static sentences in mode 3, and per position the sentences in order.
route="$(dirname "$sample")/advise-route.txt"
out=$("$advisorcfg" "$sample" --junction "$route" --advise 2>"$tmp/err") || fail "--advise: $(cat "$tmp/err")"
[ "$(echo "$out" | cut -f3,4,5 | tr '\t\n' ' ;')" = "Right T_Street 4;Roundabouts Roundabouts 22;ExitRight LeavingHighway 3;Destination Destination -1;" ] \
  || fail "--advise: not the four advices: $out"
out=$("$advisorcfg" "$sample" --junction "$route" --advise --mode 3 2>"$tmp/err") || fail "--advise --mode 3"
echo "$out" | grep -q $'^advice\t1\t\\[im Kreisverkehr die 2. Ausfahrt\\]\tRoundabouts\t22\t' \
  || fail "--advise --mode 3: no static sentence: $out"
out=$("$advisorcfg" "$sample" --junction "$route" --advise --every 10 2>"$tmp/err") || fail "--advise --every"
said=$(echo "$out" | awk -F'\t' '$1 == "next" && $2 == 0 && $9 ~ /\[/ { print $3 ":" $9 }' | tr '\n' ';')
expected="1:200m [rechts abbiegen];1:120m [rechts abbiegen];1:[jetzt rechts abbiegen];"
expected+="5:200m [im Kreisverkehr die 2. Ausfahrt];5:120m [im Kreisverkehr die 2. Ausfahrt];5:[jetzt die 2. Ausfahrt];"
expected+="6:200m [rechts abfahren];6:120m [rechts abfahren];6:[jetzt rechts abfahren];"
expected+="8:200m [erreichen Sie Ihr Ziel];8:120m [erreichen Sie Ihr Ziel];8:[Sie haben Ihr Ziel erreicht@];"
[ "$said" = "$expected" ] || fail "--advise --every: sentences $said"
# Distances shrink toward each junction.
echo "$out" | awk -F'\t' '$1 == "next" && $2 == 0 { if ($3 == link && $5 > last) bad = 1; link = $3; last = $5 }
  END { exit bad }' || fail "--advise --every: a distance grows toward its junction"
echo "$out" | grep -q $'^pictogram\t0\t90.0\t-90.0\t$' || fail "--advise --every: no T-junction drawing"
"$advisorcfg" "$sample" --advise >"$tmp/out" 2>"$tmp/err"
[ $? -eq 2 ] || fail "--advise without --junction"
exit $failed
