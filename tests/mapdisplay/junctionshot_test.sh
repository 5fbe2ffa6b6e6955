#!/usr/bin/env bash
# junctionshot end to end: the pictures of a few junctions, checked at
# pixels whose colours the default settings fix (background 7D7D7D, route
# 0082BF, which the probe reads as BF8200, arms FFFFFF), and the printed
# lines per view.
set -euo pipefail
shot=$1 probe=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$*"; exit 1; }

# expect PNG NAME X,Y=RRGGBB...
expect() {
  local png=$1 name=$2; shift 2
  local check at want got
  for check in "$@"; do
    at=${check%=*} want=${check#*=}
    got=$("$probe" "$png" "$at" | tail -n 1)
    [ "$got" = "$want" ] || fail "$name at $at: $got, not $want"
  done
}

cd "$dir"
bg=7D7D7D route=BF8200 arm=FFFFFF

# A right turn with arms left and up in the main view, straight on in the
# secondary view: the route comes up from the bottom to the centre and
# leaves to the right with its arrow head, the other arms are white.
out=$("$shot" j.png 0:90:-90,0 11:0)
[ "$out" = "$(printf 'main\t200\t150\tvalid\nsecondary\t200\t150\tvalid')" ] || fail "lines: $out"
[ "$("$probe" j.png 0,0 | head -n 1)" = "400x150" ] || fail "size"
expect j.png "right turn" 100,75=$route 100,95=$route 125,75=$route 130,75=$route \
  80,75=$arm 100,55=$arm 5,5=$bg 150,20=$bg 100,130=$bg 50,75=$bg
expect j.png "straight on" 300,50=$route 300,95=$route 280,75=$bg 320,75=$bg 300,20=$bg

# One item: the secondary view is black and reported invalid.
out=$("$shot" one.png 11:0)
[ "$out" = "$(printf 'main\t200\t150\tvalid\nsecondary\t200\t150\tinvalid')" ] || fail "one item: $out"
expect one.png "one item" 100,50=$route 300,75=000000 250,20=000000

# A roundabout keeps its centre in the background inside the white ring.
"$shot" r.png 10:90:-90,0 >/dev/null
expect r.png "roundabout" 100,75=$bg 100,66=$arm

# Kinds 4 and 6 draw the same picture; kind 13 draws nothing.
"$shot" k4.png 4:45:-90 >/dev/null
"$shot" k6.png 6:45:-90 >/dev/null
cmp -s k4.png k6.png || fail "kinds 4 and 6 differ"
"$shot" k13.png 13:90 >/dev/null
expect k13.png "kind 13" 100,75=$bg 100,95=$bg

# The ini's colours are colour values: "FF0000" is blue.
printf '[mainSchematic]\nroutecolor=00FF00\nallcolor=FF0000\n' > c.ini
"$shot" c.png 0:90:-90,0 --ini c.ini >/dev/null
expect c.png "ini colours" 100,95=00FF00 80,75=0000FF 5,5=$bg
echo ok
