#!/usr/bin/env bash
# The symbol font script: the three fonts with one line each, identical bytes
# from two runs, and a bad table line or SVG refused with the line named.
# Arguments: SOURCE_DIR
set -u
src=$1
script=$src/tools/symbolfont/build.py
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
command -v fontforge >/dev/null || { echo "FAIL: fontforge is not installed (scripts/setup)" >&2; exit 1; }

mkdir "$tmp/a" "$tmp/b"
fontforge -quiet -script "$script" "$src/data/fonts/symbols" "$tmp/a" >"$tmp/out" 2>"$tmp/err" ||
  fail "first run exited $?: $(grep symbolfont "$tmp/err")"
fontforge -quiet -script "$script" "$src/data/fonts/symbols" "$tmp/b" >/dev/null 2>&1 || fail "second run exited $?"
for face in quorvel_gross quorvel_klein quorvel_mini; do
  glyphs=$(grep -c "^$face	" "$src/data/fonts/symbols/glyphs.txt")
  grep -qxF "$face	$((glyphs + 11))	$tmp/a/$face.ttf" "$tmp/out" || fail "no line for $face: $(cat "$tmp/out")"
  cmp -s "$tmp/a/$face.ttf" "$tmp/b/$face.ttf" || fail "$face.ttf differs between two runs"
  # The family is the face name; the character map holds the table's
  # characters, the blank and the digits, nothing else.
  want=$( (grep "^$face	" "$src/data/fonts/symbols/glyphs.txt" | cut -f 2; printf '%s\n' ' ' 0 1 2 3 4 5 6 7 8 9) |
    LC_ALL=C sort | tr -d '\n')
  got=$(fontforge -quiet -lang=py -c 'import fontforge, sys
f = fontforge.open(sys.argv[1])
print(f.familyname + "|" + "".join(sorted(chr(g.unicode) for g in f.glyphs() if g.unicode >= 0)))' "$tmp/a/$face.ttf" 2>/dev/null)
  [ "$got" = "$face|$want" ] || fail "$face.ttf: family and characters '$got', not '$face|$want'"
done

# A faulty glyph folder: each case one table, the status and the message.
mkdir "$tmp/glyphs" "$tmp/c"
cp "$src/data/fonts/symbols/back.svg" "$src/data/fonts/symbols/menu.svg" "$tmp/glyphs/"
printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 1000"><path d="M0 0 L800 1000" stroke="black" fill="none"/></svg>\n' \
  >"$tmp/glyphs/stroke.svg"
printf '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 800 1000"><path d="M0 0 L800 0 L800 1000 Z"/></svg>\n' \
  >"$tmp/glyphs/tall.svg"
check() { # STATUS MESSAGE TABLE
  printf '%b' "$3" >"$tmp/glyphs/glyphs.txt"
  fontforge -quiet -script "$script" "$tmp/glyphs" "$tmp/c" >/dev/null 2>"$tmp/err"
  status=$?
  [ "$status" -eq "$1" ] || fail "table '$3': exit $status, not $1"
  grep -qF "$2" "$tmp/err" || fail "table '$3': no message '$2': $(grep symbolfont "$tmp/err")"
}
check 1 "glyphs.txt:2: quorvel_huge is not one of the faces" "# faces\nquorvel_huge\tA\tback.svg\n"
check 1 "glyphs.txt:1: needs face, character" "quorvel_mini A back.svg\n"
check 1 "glyphs.txt:2: quorvel_mini already has a glyph for A" "quorvel_mini\tA\tback.svg\nquorvel_mini\tA\tback.svg\n"
check 1 "glyphs.txt:1: the character must be" "quorvel_mini\t7\tback.svg\n"
check 1 "glyphs.txt:1: rotation x is not a number" "quorvel_mini\tA\tback.svg\tx\n"
check 1 "glyphs.txt:1: missing.svg" "quorvel_mini\tA\tmissing.svg\n"
check 1 "glyphs.txt:1: stroke.svg: strokes are not taken" "quorvel_mini\tA\tstroke.svg\n"
check 1 "glyphs.txt:1: tall.svg: the icon" "quorvel_mini\tA\ttall.svg\n"
check 1 "glyphs.txt:1: menu.svg: the icon" "quorvel_mini\tA\tmenu.svg\t45\n"
fontforge -quiet -script "$script" "$tmp/glyphs" "$tmp/none" >/dev/null 2>&1
[ $? -eq 2 ] || fail "a missing output folder is not exit 2"
exit $failed
