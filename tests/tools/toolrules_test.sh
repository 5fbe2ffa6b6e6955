#!/usr/bin/env bash
# The rules every command-line tool keeps (docs/tools.md): --help prints the
# usage and a description on stdout and exits 0; a usage error prints one line
# naming the fault, then the usage, on stderr and exits 2; an input that
# cannot be opened (missing, a folder where a file belongs) is an error, exit
# 2; an input that was read and refused exits 1; every error is one line on
# stderr that begins with the tool's name.
# Arguments: NAME=PATH for every tool.
set -u
declare -A tool
for pair in "$@"; do
  tool[${pair%%=*}]=${pair#*=}
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# --help: exit 0, the usage line and at least one line of description on
# stdout, nothing on stderr.
for name in fsrmake fsrdump datasetdump mapinfo initool sfspack sfsls rninfo mapgen osmimport mkdevice \
  gdidemo uidemo rdsconv rdsdecode comcat ptyfeed route advisorcfg nmeaparse say gpsdetect tmcinfo nmeasim \
  matchtrace styledump gpsreplay tmcreceive isodump tmcreplay gpsreceive mkguidance mkwaves tmcgen advices mapshot junctionshot cfbdump triplogxls stylegen navcli \
  layoutcheck mkskin; do
  "${tool[$name]}" --help >.stdout 2>.stderr
  status=$?
  [ "$status" -eq 0 ] || fail "$name --help exited $status"
  head -n 1 .stdout | grep -q "^usage: $name" || fail "$name --help: no usage line on stdout: $(head -n 1 .stdout)"
  [ "$(grep -cv '^ *usage: \|^       ' .stdout)" -ge 1 ] || fail "$name --help: no description"
  [ -s .stderr ] && fail "$name --help printed on stderr: $(cat .stderr)"
done

# Sample inputs: a file of garbage under each name a tool reads, and a folder.
mkdir folder empty bad-data bad-data/device
printf 'garbage\n' >garbage
: >empty.lvl
for f in garbage.fsr garbage.lvl garbage.rd garbage.sfs garbage.txt garbage.osm garbage_waves.sfs; do cp garbage "$f"; done
printf 'frobnicate\n' >bad-data/device/manifest.txt
# The least guidance configuration advisorcfg loads: general parameters and
# an empty set of decision tables.
mkdir config && printf 'SignPostInfo;yes\r\n' >config/General.properties && : >config/DecisionTables.csv
# A configuration with one sentence, whose key "Nowhere" has no phrase.
mkdir sentences && printf 'Hello;[Nowhere];[Nowhere]\r\n' >sentences/SOA.csv
printf 'Other\tsomething\n' >phrases.txt
printf 'dataset "t"\ncountry 17 "Deutschland"\nstate 9 "Bayern"\nstreet "A" class residential : 10.1 50.0, 10.2 50.0\n' \
  >town.txt
printf 'table A 1\nlocation 1 point name "X"\n' >table.tmcgen
# RDS captures from which no group can be read: lines without their time, and
# a capture without its header line (to the replay readers, text without a group).
printf '<recorder="RDS Spy">\r\nD395 8115 544D 4320\r\nD395 8115 544D 4321\r\n' >notime.spy
printf 'D395 8115 544D 4320 @2019/05/05 09:46:19.92\r\n' >noheader.spy
"${tool[tmcgen]}" table.tmcgen tables >/dev/null || fail "tmcgen table.tmcgen tables"
printf 'styleset s\nline 1 a outer 2 #000000\n' >style.txt
printf 'Traffic\n../escape\n' >badsigns.txt
# A junction scene whose items fit 32 bits and whose route length does not.
printf 'item 1 0 length 2147483647 : 0 0\nitem 2 0 length 2147483647 : 0 0\n' >longscene.txt

# (mapinfo falls back to the containers beside a missing map, so its missing
# maps lie in a folder without one.)
# One case per line: the status, the tool and its arguments (words separated
# by blanks; no case needs a blank inside a word). The check: that status,
# nothing on stdout (when the status is not 0), exactly one line on stderr
# that begins with "NAME: " (a usage error: that line, then the usage).
cases=$(
  cat <<'CASES'
2 fsrmake --bogus
2 layoutcheck --bogus
2 layoutcheck
2 layoutcheck missing
2 layoutcheck garbage
2 mkskin --bogus
2 mkskin
2 mkskin folder
2 mkskin missing out
2 mkskin folder out
2 fsrmake
2 fsrmake nofolder/x.fsr
2 fsrmake folder
2 navcli --bogus
2 navcli --data folder mapview out.png --scale 1e30
2 navcli --data folder mapview out.png --scale 1e-30
2 navcli list
2 navcli list missing.txt
2 navcli list folder
1 navcli list garbage.txt
2 navcli --data missing resolve x
2 navcli --data folder resolve x
2 navcli --data folder store --country A
2 navcli --root folder init
2 navcli --root folder init --data missing
2 navcli --root missing search countries
2 navcli --dataset x search countries
2 navcli --root folder --dataset
2 navcli init --data folder
2 navcli --root folder route --country A --city B --street C
2 navcli --data folder route --from 1 2 --country A --city B --street C
2 navcli --root folder drive --from 1 2 --country A --city B --street C --rate 2 --virtual-clock
2 navcli --root folder route --from 1 2 --country A --city B --street C --rate 2
2 navcli --root folder route --from 1 2 --country A --city B --street C --type 7
2 cfbdump --bogus
2 cfbdump
2 cfbdump garbage garbage
2 cfbdump garbage --stream
2 cfbdump missing.xls
2 cfbdump folder
1 cfbdump garbage
2 triplogxls --bogus
2 triplogxls
2 triplogxls garbage.txt
2 triplogxls garbage.txt out.txt more
2 triplogxls --demo
2 triplogxls --demo folder garbage.txt
2 triplogxls missing.txt out.txt
2 triplogxls folder out.txt
2 triplogxls garbage.txt garbage
2 triplogxls garbage.txt nofolder/out.txt
2 triplogxls --demo garbage
2 triplogxls --demo nofolder/root
2 styledump --bogus
2 styledump
2 styledump garbage garbage
2 styledump missing.stl
2 styledump folder
1 styledump garbage
2 junctionshot --bogus
2 junctionshot
2 junctionshot out.png
2 junctionshot out.png 0
2 junctionshot out.png x:90
2 junctionshot out.png 0:90:1,,2
2 junctionshot out.png 0:nan
2 junctionshot out.png 11:0 --size 0x5
2 junctionshot out.png 11:0 --ini missing.ini
2 junctionshot out.png 11:0 --ini folder
2 junctionshot nofolder/out.png 11:0
2 mapshot --bogus
2 mapshot
2 mapshot garbage.lvl out.png --centre 8.5 49.5
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 0
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --tilt 85
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --variant 2
2 mapshot garbage.lvl out.png --centre nan 49.5 --scale 2
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --labels
2 mapshot missing.lvl out.png --centre 8.5 49.5 --scale 2
2 mapshot folder out.png --centre 8.5 49.5 --scale 2
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 1e30
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 1e-30
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --route folder
1 mapshot empty.lvl out.png --centre 8.5 49.5 --scale 2
1 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --guidance
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --route missing-route.txt
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --route r.txt --previous 8.5 49.5
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --parking 1 5
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --parking x 1
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --parking 1
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --tmc folder
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --rds missing.rds
2 mapshot garbage.lvl out.png --centre 8.5 49.5 --scale 2 --rds folder
2 mapshot folder/garbage.lvl out.png --centre 8.5 49.5 --scale 2 --parking 1 1
2 isodump --bogus
2 isodump
2 isodump garbage garbage
2 isodump missing.iso
2 isodump folder
1 isodump garbage
1 isodump garbage --cells
2 fsrdump --bogus
2 fsrdump
2 fsrdump garbage.fsr --prefix
2 fsrdump missing.fsr
2 fsrdump missing.fsr --find X
2 fsrdump missing.fsr --search X
2 fsrdump folder
2 fsrdump folder --find X
1 fsrdump garbage.fsr
1 fsrdump garbage.fsr --find X
1 fsrdump garbage.fsr --search X
2 datasetdump --bogus
2 datasetdump folder --language x
2 datasetdump missing
2 datasetdump garbage
2 mapinfo --bogus
2 mapinfo garbage.lvl --element x
2 mapinfo folder/missing.lvl
2 mapinfo folder/missing
2 mapinfo nofolder/missing.lvl
2 mapinfo folder
2 mapinfo --root missing x.lvl
1 mapinfo garbage.lvl
2 mapinfo garbage.lvl --route-point 8.5 x
2 mapinfo garbage.lvl --link 3
2 initool --bogus
2 initool get garbage.txt A
2 initool get missing.ini A B
2 initool get folder A B
2 sfspack --bogus
2 sfspack missing out.sfs
2 sfspack garbage out.sfs
2 sfspack empty nofolder/out.sfs
2 sfsls --bogus
2 sfsls missing.sfs
2 sfsls folder
1 sfsls garbage.sfs
2 rninfo --bogus
2 rninfo garbage.rd --level x
2 rninfo missing.rd
2 rninfo folder
1 rninfo garbage.rd
2 advices --bogus
2 advices
2 advices garbage.lvl garbage.rd 1 2 3 4
2 advices garbage.lvl garbage.rd 1 2 3 x --config config
2 advices garbage.lvl garbage.rd 1 2 3 4 --config config --language french
2 advices garbage.lvl garbage.rd 1 2 3 4 --config config --voice 2
2 advices garbage.lvl garbage.rd 1 2 3 4 --config config --drive 0
2 advices garbage.lvl garbage.rd 1 2 3 4 --config config --drive 10 --wav out.wav
2 advices map.lvl garbage.rd 1 2 3 4 --config config
2 advices garbage.lvl missing.rd 1 2 3 4 --config config
2 advices garbage.lvl garbage.rd 1 2 3 4 --config missing
2 advices garbage.lvl garbage.rd 1 2 3 4 --config config --drive 10 --wav out.wav --waves folder
2 advices garbage.lvl garbage.rd 1 2 3 4 --config config
2 route --bogus
2 route - garbage.rd 1 2 3
2 route map.lvl garbage.rd 1 2 3 4
2 route - garbage.rd 1 2 3 x
2 route - garbage.rd 1 2 3 4 --type slow
2 route - missing.rd 1 2 3 4
2 route - folder 1 2 3 4
2 route - garbage.rd 1 2 3 4
2 route garbage.lvl garbage.rd 1 2 3 4
2 route - garbage.rd 1 2 3 4 --avoid 16
2 route - garbage.rd 1 2 3 4 --speeds x
2 route - garbage.rd 1 2 3 4 --block -1
2 stylegen --bogus
2 stylegen
2 stylegen style.txt
2 stylegen style.txt out extra
2 stylegen style.txt out --icons
2 stylegen missing.txt out
2 stylegen folder out
2 stylegen style.txt garbage/out
1 stylegen garbage.txt out
2 stylegen --signs style.txt
2 stylegen --signs style.txt out extra
2 stylegen --signs missing.txt out
2 stylegen --signs folder out
2 stylegen --signs style.txt garbage/out
1 stylegen --signs badsigns.txt out
2 mapgen --bogus
2 mapgen missing.txt out
2 mapgen folder out
2 mapgen town.txt garbage/out
1 mapgen garbage.txt out
1 mapgen town.txt folder-not-empty
2 mapgen --grid 2 2 0.02 0 out
2 mapgen --grid 2 2 0.02 0.01
2 mapgen town.txt --grid 2 2 0.02 0.01 out
1 mapgen --grid 2 2 0.02 0.01 folder-not-empty
2 osmimport --bogus
2 osmimport garbage.osm out.txt --codepage 1
2 osmimport missing.osm out.txt
2 osmimport folder out.txt
2 osmimport --count missing.osm
1 osmimport garbage.osm out.txt
1 osmimport --count garbage.osm
2 mkdevice --bogus
2 mkdevice
2 mkdevice root --data missing
2 mkdevice root --data garbage
2 mkdevice garbage/root
1 mkdevice root --data bad-data
1 mkdevice folder-not-empty
2 gdidemo --bogus
2 uidemo --bogus
2 rdsconv --bogus
2 rdsconv garbage.txt
2 rdsconv missing.spy out.txt
2 rdsconv folder out.txt
1 rdsconv garbage.txt out.txt
1 rdsconv notime.spy out.txt
1 rdsconv noheader.spy out.txt
1 rdsdecode notime.spy
1 rdsdecode noheader.spy
1 tmcreceive noheader.spy
2 rdsdecode --bogus
2 rdsdecode
2 rdsdecode missing.txt
2 rdsdecode folder
2 tmcreceive --bogus
2 tmcreceive
2 tmcreceive missing.txt
2 tmcreceive folder
2 tmcreceive garbage.txt --seconds x
2 comcat --bogus
2 comcat
2 comcat COMX
2 ptyfeed --bogus
2 ptyfeed
2 ptyfeed missing.txt
2 ptyfeed folder
2 advisorcfg --bogus
2 advisorcfg
2 advisorcfg folder --column x
2 advisorcfg folder --decide
2 advisorcfg folder --decide M novalue
2 advisorcfg folder --advise
2 advisorcfg folder --junction f --mode 4 --advise
2 advisorcfg folder --junction f --advise --every 0
2 advisorcfg missing --dump
2 advisorcfg garbage --dump
2 advisorcfg folder --dump
2 advisorcfg garbage.sfs --dump
2 advisorcfg folder --approach Left T_Street Ac
2 advisorcfg folder --approach Left T_Street Ac -5
2 advisorcfg folder --next Left T_Street Ac 10
2 advisorcfg --root missing \\ --dump
2 advisorcfg --decode missing.bin
2 advisorcfg --decode folder
2 advisorcfg --decode garbage.txt --codes missing.txt
2 advisorcfg --decode garbage.txt folder
2 advisorcfg --codes garbage.txt
1 advisorcfg --decode garbage.txt
2 advisorcfg config --turn
2 advisorcfg config --turn 8,48.0
2 advisorcfg config --turn 8 48
2 advisorcfg config --turn x y --turn x y
2 advisorcfg config --opposite
1 advisorcfg config --junction longscene.txt
2 advisorcfg config --junction
2 advisorcfg config --junction garbage.txt --junction garbage.txt
2 advisorcfg config --junction missing.txt
2 advisorcfg config --junction folder
1 advisorcfg config --junction garbage.txt
2 nmeaparse --bogus
2 nmeaparse
2 nmeaparse missing.txt
2 nmeaparse folder
2 nmeaparse garbage.txt --block 0
2 nmeaparse garbage.txt --ini missing.ini
2 say --bogus
2 say
2 say --backend x garbage_waves.sfs [A]
2 say garbage_waves.sfs
2 say missing_waves.sfs [A]
2 say folder [A]
2 say garbage.sfs [A]
2 say garbage_waves.sfs [A]
2 gpsdetect --bogus
2 gpsdetect --port x
2 gpsdetect --port -3
2 gpsdetect --protocol
2 gpsdetect --root empty
2 gpsreceive --bogus
2 gpsreceive
2 gpsreceive --serial --file x.nmea
2 gpsreceive --serial --rate x
2 gpsreceive --serial --seconds -1
2 gpsreceive --serial --fixes 1.5
2 gpsreceive --root empty --serial
2 gpsreceive --root empty --file missing.nmea
2 gpsreceive --tuner --serial
2 gpsreceive --tuner --tuner
2 gpsreceive --root empty --tuner
2 tmcinfo --bogus
2 tmcinfo
2 tmcinfo folder empty
2 tmcinfo folder empty --event x
2 tmcinfo folder empty --event 65536
2 tmcinfo folder empty --location 1 --extent x
2 tmcinfo folder empty --extent 2
2 tmcinfo folder empty --message 00
2 tmcinfo folder empty --language x --event 1
2 tmcinfo folder missing --event 1
2 tmcinfo garbage empty --event 1
2 tmcinfo folder empty --map folder/missing --event 1
2 tmcinfo --root missing \\ \\ --event 1
1 tmcinfo folder empty --event 1
1 tmcinfo --root . folder empty --location 1
2 tmcreplay --bogus
2 tmcreplay
2 tmcreplay garbage
2 tmcreplay garbage empty more
2 tmcreplay missing empty
2 tmcreplay folder empty
2 tmcreplay garbage missing
2 tmcreplay garbage empty --maps missing
2 tmcreplay --root missing garbage \\
1 tmcreplay garbage empty
1 tmcreplay notime.spy tables
1 tmcreplay noheader.spy tables
1 tmcreplay --root . garbage \\empty
2 tmcgen --bogus
2 tmcgen
2 tmcgen table.tmcgen
2 tmcgen table.tmcgen out more
2 tmcgen table.tmcgen out --events
2 tmcgen missing.tmcgen out
2 tmcgen folder out
2 tmcgen table.tmcgen out --events missing
2 tmcgen table.tmcgen garbage/out
1 tmcgen garbage.txt out
1 tmcgen table.tmcgen folder-not-empty
2 nmeasim --bogus
2 nmeasim
2 nmeasim out.txt
2 nmeasim --leg 11.5
2 nmeasim out.txt --leg 11.5
2 nmeasim out.txt --leg x
2 nmeasim out.txt --leg
2 nmeasim out.txt --speed 0 --leg 11.5
2 nmeasim out.txt --speed x --leg 11.5
2 nmeasim out.txt --speed 10 --speed 20
2 nmeasim out.txt --map garbage.lvl
2 nmeasim out.txt --elements 1
2 nmeasim out.txt --root . --leg 11.5
2 nmeasim out.txt --map garbage.lvl --elements x
2 nmeasim out.txt --map garbage.lvl --elements 1,
2 nmeasim out.txt --map folder/missing.lvl --elements 1
2 nmeasim out.txt --root missing --map x.lvl --elements 1
1 nmeasim out.txt --map garbage.lvl --elements 1
2 matchtrace --bogus
2 matchtrace
2 matchtrace garbage.lvl
2 matchtrace garbage.lvl garbage.txt extra
2 matchtrace garbage.lvl missing.txt
2 matchtrace garbage.lvl folder
2 matchtrace folder/missing.lvl garbage.txt
2 matchtrace --root missing x.lvl garbage.txt
2 matchtrace garbage.lvl garbage.txt --route x
2 matchtrace garbage.lvl garbage.txt --protocol
2 matchtrace garbage.lvl garbage.txt --candidates --candidates
1 matchtrace garbage.lvl garbage.txt
2 gpsreplay --bogus
2 gpsreplay
2 gpsreplay --rate x sim.gps
2 gpsreplay --positions -2 sim.gps
2 gpsreplay missing.gps
2 mkguidance folder nowhere/out
CASES
)
mkdir folder-not-empty && touch folder-not-empty/x
while read -r status name args; do
  # shellcheck disable=SC2086 # the words of a case are split on purpose
  "${tool[$name]}" $args >.stdout 2>.stderr
  got=$?
  what="$name $args"
  [ "$got" -eq "$status" ] || fail "$what: exited $got, expected $status: $(head -n 3 .stderr)"
  [ -s .stdout ] && fail "$what: printed on stdout: $(head -n 3 .stdout)"
  head -n 1 .stderr | grep -q "^$name: ." || fail "$what: the first line does not name the tool: $(head -n 1 .stderr)"
  if grep -q "^usage: $name" .stderr; then
    [ "$status" -eq 2 ] || fail "$what: the usage for a refused input"
    [ "$(sed -n 2p .stderr | cut -c 1-6)" = "usage:" ] || fail "$what: the usage does not follow the fault: $(cat .stderr)"
  else
    [ "$(wc -l <.stderr)" -eq 1 ] || fail "$what: not one line on stderr: $(cat .stderr)"
  fi
  [ -e out ] || [ -e out.txt ] || [ -e out.sfs ] || [ -e root ] && fail "$what: left an output behind"
  rm -rf out out.txt out.sfs root
done <<<"$cases"

# An unknown option is named in the fault line.
for name in fsrmake fsrdump datasetdump mapinfo initool sfspack sfsls rninfo mapgen osmimport mkdevice rdsconv \
  rdsdecode comcat ptyfeed route advisorcfg nmeaparse say gpsdetect tmcinfo nmeasim \
  matchtrace styledump tmcreceive isodump gpsreceive mkguidance mkwaves mapshot cfbdump triplogxls stylegen; do
  "${tool[$name]}" --bogus >/dev/null 2>.stderr
  head -n 1 .stderr | grep -q -- "--bogus" || fail "$name --bogus: the option is not named: $(head -n 1 .stderr)"
done

# A successful run writes nothing on stderr: the program's debug traces stay
# off it unless TREKKO_DEBUG asks for them.
if "${tool[mapgen]}" town.txt town >/dev/null 2>&1; then
  lvl=$(ls town/maps/*.lvl | head -n 1)
  printf '10.1 50.0 0xA0\n10.2 50.0 0xA0\n' >route.txt
  "${tool[mapshot]}" "$lvl" shot.png --centre 10.15 50.0 --scale 20 --route route.txt >/dev/null 2>.stderr
  got=$?
  [ "$got" -eq 0 ] || fail "mapshot --route on mapgen's town exited $got: $(head -n 3 .stderr)"
  [ -s .stderr ] && fail "mapshot --route printed on stderr: $(head -n 3 .stderr)"
  TREKKO_DEBUG=1 "${tool[mapshot]}" "$lvl" shot.png --centre 10.15 50.0 --scale 20 --route route.txt >/dev/null 2>.stderr
  grep -q "RouteDrawer" .stderr || fail "TREKKO_DEBUG=1 mapshot --route: no debug traces"
  # A map whose element data was cut short (this town's street lies in its
  # first bytes) is read and refused: 1.
  cp -r town cut-town
  truncate -s 4 cut-town/maps/*.dat
  "${tool[mapshot]}" "cut-${lvl}" shot.png --centre 10.15 50.0 --scale 20 >/dev/null 2>.stderr
  got=$?
  [ "$got" -eq 1 ] || fail "mapshot on a .dat cut short exited $got: $(head -n 3 .stderr)"
  [ "$(wc -l <.stderr)" -eq 1 ] || fail "mapshot on a .dat cut short: $(cat .stderr)"
else
  fail "mapgen town.txt did not write a map set"
fi

exit $failed
