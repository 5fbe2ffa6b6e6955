#!/usr/bin/env bash
# The generator command on the demo town, as docs/tools.md shows it: two runs give
# the same files, the map lists the town, the network snaps to the crossing of
# the main roads, and the command's arguments and refusals.
# Arguments: mapgen mapinfo rninfo datasetdump SOURCE_DIR
set -u
mapgen=$1 mapinfo=$2 rninfo=$3 datasetdump=$4 src=$5
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

"$mapgen" "$src/data/maps/demo-town.txt" out >lines.txt 2>err.txt || fail "mapgen exited $?: $(cat err.txt)"
[ -s err.txt ] && fail "mapgen printed on stderr: $(cat err.txt)"
grep -q "^maps/demo-town.lvl	[0-9]*$" lines.txt || fail "no line for the level list"
grep -q "^kwa/demo-town.rd	[0-9]*$" lines.txt || fail "no line for the profile"
tail -n 1 lines.txt | grep -q "^streets [0-9]*, elements [0-9]*, points of interest [0-9]*, \(areas [0-9]*, waterways [0-9]*, raster polygons [0-9]*, \)\?level 0: crossings" \
  || fail "no summary: $(tail -n 1 lines.txt)"
[ -d out/db ] && [ -d out/tmc ] || fail "no db and tmc folders"
"$mapgen" "$src/data/maps/demo-town.txt" again >/dev/null 2>&1 || fail "second run failed"
diff -r out again >/dev/null || fail "two runs differ"

"$mapinfo" out/maps/demo-town.lvl --cities Mühl >cities.txt 2>&1 || fail "mapinfo --cities: $(cat cities.txt)"
grep -q "^Mühlenau	" cities.txt || fail "the town is not listed: $(cat cities.txt)"
# Coordinates print at the map's resolution, five decimals.
d='-?[0-9]+\.[0-9]{5}'
grep -qE "^Mühlenau	.*	$d,$d,$d,$d	[0-9]+$" cities.txt || fail "city box: $(cat cities.txt)"
"$mapinfo" out/maps/demo-town.lvl >summary.txt 2>&1 || fail "mapinfo: $(cat summary.txt)"
grep -qE "^bounds	$d,$d,$d,$d$" summary.txt || fail "bounds: $(head -n 1 summary.txt)"

# The crossing of Hauptstraße and Bahnhofstraße, named in docs/mapgen.md.
"$rninfo" out/kwa/demo-town.rd --snap 8.51500 49.51000 >snap.txt 2>&1 || fail "rninfo --snap: $(cat snap.txt)"
head -n 1 snap.txt | grep -q "	8.515000	49.509998	0$" || fail "not at distance 0: $(head -n 1 snap.txt)"
[ "$(wc -l <snap.txt)" -eq 5 ] || fail "not four links: $(cat snap.txt)"

# Route points: on the nearest street (never at an end of its element), on a
# given street, and alone outside the map.
"$mapinfo" out/maps/demo-town.lvl --route-point 8.50200 49.50030 >rp.txt 2>&1 || fail "--route-point: $(cat rp.txt)"
[ "$(head -n 1 rp.txt)" = "kind	2	candidates	1" ] || fail "not kind 2 with one candidate: $(cat rp.txt)"
sed -n 2p rp.txt | grep -qE "^8\.502008	49\.4999(6[0-9])	8\.501380	49\.499950	129	45\.[0-9]{2}$" \
  || fail "not snapped onto Moorgraben: $(cat rp.txt)"
"$mapinfo" out/maps/demo-town.lvl --route-point 8.50200 49.50030 --link 0x212 >rp.txt 2>&1 || fail "--link: $(cat rp.txt)"
head -n 1 rp.txt | grep -q "^kind	1	" && sed -n 2p rp.txt | grep -q "	530	" || fail "not on the link: $(cat rp.txt)"
"$mapinfo" out/maps/demo-town.lvl --route-point 9.5 49.5 >rp.txt 2>&1 || fail "outside: $(cat rp.txt)"
sed -n 2p rp.txt | grep -qx "9.500000	49.500000	9.500000	49.500000	-1	0.00" || fail "outside: $(cat rp.txt)"
"$mapinfo" out/maps/demo-town.lvl --route-point-element 0xFFFFFF0 >rp.txt 2>&1; [ $? -eq 1 ] || fail "an unknown element has a candidate"

"$datasetdump" out/maps >tables.txt 2>&1 || fail "datasetdump: $(cat tables.txt)"
grep -q "^CitiesByName.fsr	open	1$" tables.txt || fail "no city table: $(cat tables.txt)"

# The container form opens the same way.
"$mapgen" "$src/data/maps/demo-town.txt" packed --sfs >/dev/null 2>&1 || fail "--sfs failed"
[ -f packed/maps/maps.sfs ] && [ -f packed/kwa/kwa.sfs ] || fail "no containers"
"$rninfo" packed/kwa/demo-town.rd --snap 8.51500 49.51000 >snap2.txt 2>&1 || fail "rninfo on containers"
cmp -s snap.txt snap2.txt || fail "the container form answers differently: $(cat snap2.txt)"

# A grid town: three levels, the same files twice, its description among them.
"$mapgen" --grid 12 10 0.02 0.0135 --oneway-every 3 grid >grid.txt 2>err.txt || fail "--grid exited $?: $(cat err.txt)"
grep -q "^grid.txt	[0-9]*$" grid.txt || fail "--grid: no line for grid.txt"
tail -n 1 grid.txt | grep -q ", level 2: crossings [0-9]* links [0-9]* (optimized [0-9]*)$" \
  || fail "--grid: no third level: $(tail -n 1 grid.txt)"
"$mapgen" --grid 12 10 0.02 0.0135 --oneway-every 3 grid2 >/dev/null 2>&1 || fail "second --grid run failed"
diff -r grid grid2 >/dev/null || fail "two --grid runs differ"
"$rninfo" grid/kwa/grid.rd >levels.txt 2>&1 || fail "rninfo on the grid: $(cat levels.txt)"
[ "$(grep -c '^[012]	' levels.txt)" -eq 3 ] || fail "not three level lines: $(cat levels.txt)"
[ "$(grep -c '^linkTo\|^segmentTo' levels.txt)" -eq 2 ] || fail "not two link tables: $(cat levels.txt)"
"$mapgen" --grid 1 10 0.02 0.0135 bad >/dev/null 2>err.txt; [ $? -eq 2 ] || fail "a grid of one row is not status 2"
[ "$(wc -l <err.txt)" -eq 1 ] || fail "--grid fault not one line: $(cat err.txt)"
[ -e bad ] && fail "a refused grid left its folder"

# Arguments and refusals.
"$mapgen" --help >help.txt 2>&1 && grep -q "^usage: mapgen DESCRIPTION OUTDIR" help.txt || fail "--help"
"$mapgen" one >/dev/null 2>&1; [ $? -eq 2 ] || fail "a missing argument is not status 2"
"$mapgen" a b --fast >/dev/null 2>&1; [ $? -eq 2 ] || fail "an unknown option is not status 2"
"$mapgen" "$src/data/maps/demo-town.txt" out >/dev/null 2>err.txt; [ $? -eq 1 ] || fail "a full folder is not refused"
grep -q "exists and is not an empty folder" err.txt || fail "refusal: $(cat err.txt)"
printf 'dataset "x"\nstreet "A" class lane : 1 1, 2 2\n' >bad.txt
"$mapgen" bad.txt bad >/dev/null 2>err.txt; [ $? -eq 1 ] || fail "a bad description is not status 1"
[ "$(cat err.txt)" = 'mapgen: bad.txt:2: unknown road class "lane"' ] || fail "message: $(cat err.txt)"
[ -e bad ] && fail "a refused run left its folder"

exit $failed
