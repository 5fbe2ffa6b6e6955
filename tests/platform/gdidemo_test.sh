#!/usr/bin/env bash
# The GDI test card end to end: one line per section, exit 0, a 480x640 PNG
# whose raster-operation grid and shapes hold the expected colours.
set -euo pipefail
gdidemo=$1 probe=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$gdidemo" "$dir/card.png" >"$dir/out.txt"
sections=$(grep -c ':' "$dir/out.txt")
[ "$sections" -eq 12 ] || { echo "expected 12 section lines, got $sections"; cat "$dir/out.txt"; exit 1; }

# Cells of 44x44 from (10, 212), 46 apart: destination red above blue, source
# cyan left of magenta, brush green. Sample each quadrant's middle.
cell() { echo "$((10 + $1 * 46 + $2)),$((212 + $3))"; }
got=$("$probe" "$dir/card.png" \
  "$(cell 0 10 10)" "$(cell 0 33 33)" \
  "$(cell 1 10 10)" "$(cell 1 33 33)" \
  "$(cell 2 33 10)" "$(cell 5 10 10)" \
  "$(cell 6 10 10)" "$(cell 6 10 33)" \
  "$(cell 7 20 20)" "$(cell 8 20 20)" "$(cell 9 20 20)")
expected="480x640
00FFFF
FF00FF
FFFFFF
FF0000
FF0000
00FFFF
FF0000
000000
00A000
000000
FFFFFF"
if [ "$got" != "$expected" ]; then
  echo "raster grid differs:"; diff <(echo "$expected") <(echo "$got") || true; exit 1
fi

# The shapes above it: the star's centre is left out by the alternate rule
# and its top arm filled; the ellipse drawn through the clip region shows
# inside the region only; R2_NOT inverts the red band once and leaves the
# green band where the rectangle and the ellipse overlap.
got=$("$probe" "$dir/card.png" 244,60 244,38 240,153 216,163 280,126 345,150 390,150)
expected="480x640
FFFFFF
FFFF00
FF0000
FFFFFF
FFFFFF
00FFFF
00A000"
if [ "$got" != "$expected" ]; then
  echo "shapes differ:"; diff <(echo "$expected") <(echo "$got") || true; exit 1
fi

# A size smaller than the card cuts it (the clip region then comes out simple
# or empty), and that is no failure.
for size in 240x320 200x640 100x100 1x1; do
  "$gdidemo" "$dir/small.png" --size "$size" >/dev/null || { echo "--size $size failed"; exit 1; }
  [ "$("$probe" "$dir/small.png")" = "$size" ] || { echo "--size $size: wrong PNG size"; exit 1; }
done
"$gdidemo" --help >"$dir/help.txt" 2>"$dir/help.err" || { echo "--help failed"; exit 1; }
grep -q '^usage: gdidemo' "$dir/help.txt" && [ ! -s "$dir/help.err" ] || { echo "--help: no usage on stdout, or stderr"; exit 1; }
if "$gdidemo" --size 0x5 "$dir/x.png" 2>/dev/null; then echo "bad size accepted"; exit 1; fi
if "$gdidemo" "$dir/no/such/folder/x.png" >/dev/null 2>&1; then echo "unwritable path accepted"; exit 1; fi
echo ok
