#!/usr/bin/env bash
# mkskin on the demo skins: one line per file, the ini file byte for byte,
# bitmaps of the recipe's sizes; a refused recipe line writes nothing.
# Arguments: MKSKIN SOURCE_DIR
set -u
mkskin=$1 src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

for skin in Default Contrast; do
  "$mkskin" "$src/data/skins/$skin" "$tmp/$skin" >"$tmp/out" 2>"$tmp/err" || fail "$skin: exit $?: $(cat "$tmp/err")"
  [ "$(wc -l <"$tmp/out")" -eq 5 ] || fail "$skin: not 5 lines: $(cat "$tmp/out")"
  size=$(stat -c %s "$src/data/skins/$skin/$skin.ini")
  grep -qxF "$skin.ini	-	-	$size" "$tmp/out" || fail "$skin: no line for the ini file"
  cmp -s "$src/data/skins/$skin/$skin.ini" "$tmp/$skin/$skin.ini" || fail "$skin: the ini file differs"
  # 24 bits, rows of 720 and 960 bytes: 54 + 720 * 320 and 54 + 960 * 240.
  grep -qxF "main.bmp	240	320	230454" "$tmp/out" || fail "$skin: no line for main.bmp"
  grep -qxF "otherlandscape.bmp	320	240	230454" "$tmp/out" || fail "$skin: no line for otherlandscape.bmp"
  for bmp in main other mainlandscape otherlandscape; do
    [ "$(head -c 2 "$tmp/$skin/$bmp.bmp")" = "BM" ] || fail "$skin: $bmp.bmp is no BMP file"
    grep -q "^BMP[A-Z]*=$bmp.bmp" "$tmp/$skin/$skin.ini" || fail "$skin: the ini file does not name $bmp.bmp"
  done
done

mkdir -p "$tmp/Bad"
printf 'x\r\n' >"$tmp/Bad/Bad.ini"
for recipe in 'a.bmp 240 320 plaid #000000' 'a.bmp 0 320 solid #000000' 'a.bmp 240 320 solid 000000' \
  'a.png 240 320 solid #000000' '../a.bmp 240 320 solid #000000' 'a.bmp 240 320 grid #000000 #FFFFFF #808080'; do
  printf '# recipe\r\n%s\r\n' "$recipe" >"$tmp/Bad/bitmaps.txt"
  "$mkskin" "$tmp/Bad" "$tmp/badout" >"$tmp/out" 2>"$tmp/err"
  status=$?
  [ "$status" -eq 1 ] || fail "'$recipe': exit $status, not 1"
  grep -q "^mkskin: bitmaps.txt:2: " "$tmp/err" || fail "'$recipe': $(cat "$tmp/err")"
  [ -s "$tmp/out" ] && fail "'$recipe': printed $(cat "$tmp/out")"
  [ -e "$tmp/badout" ] && fail "'$recipe': wrote the output folder"
done
exit $failed
