#!/usr/bin/env bash
# The sample table maker and the dump tool as docs/tools.md shows them, and the
# arguments of both. Arguments: fsrmake fsrdump
set -u
make=$1 dump=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

header='# fsr version=9021997 pageSize=4096 recordSize=36 indexEntrySize=32 records=9 dataPages=1 keyColumns=1 scrambled=no
# column 0 Text32 size=32 offset=0
# column 1 UInt32 size=4 offset=32'

# case STATUS STDOUT STDERR_PATTERN COMMAND...: STDOUT exact ("-" skips it);
# an empty STDERR_PATTERN means stderr stays empty, otherwise it is one line
# (for a usage error, followed by the usage).
case_() {
  local status=$1 out=$2 err=$3
  shift 3
  "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" -eq "$status" ] || fail "$*: exited $got, expected $status: $(cat err.txt)"
  if [ "$out" != "-" ] && [ "$(cat out.txt)" != "$out" ]; then fail "$*: printed '$(cat out.txt)'"; fi
  if [ -z "$err" ]; then
    [ -s err.txt ] && fail "$*: printed on stderr: $(cat err.txt)"
  else
    grep -Eq -- "$err" err.txt || fail "$*: stderr lacks '$err': $(cat err.txt)"
    [ "$(grep -cv '^usage: \|^ ' err.txt)" -eq 1 ] || fail "$*: stderr is not one line (before the usage)"
  fi
}

case_ 0 "" "" "$make" towns.fsr
case_ 0 "$header
BERGEN	5003
BERLIN	10115
BERN	3011
BREMEN	28195
HAMBURG	20095
KÖLN	50667
MÜNCHEN	80331
WIEN	1010
ZÜRICH	8001" "" "$dump" towns.fsr
case_ 0 "$header
BERGEN	5003
BERLIN	10115
BERN	3011" "" "$dump" towns.fsr --find BER --prefix
case_ 0 "$header
KÖLN	50667" "" "$dump" towns.fsr --find köln
case_ 1 "$header" "" "$dump" towns.fsr --find PARIS
case_ 0 "" "" "$make" towns.fsr # writes over an existing file

cp towns.fsr 'a:b.fsr'
case_ 2 "" 'a:b.fsr: the name cannot be used on the device$' "$dump" 'a:b.fsr'
case_ 2 "" 'cannot be written' "$make" no/such/folder/t.fsr
[ -n "$(ls no 2>/dev/null)" ] && fail "fsrmake left a file"
for tool in "$make" "$dump"; do
  case_ 0 - "" "$tool" --help
  grep -q '^usage: ' out.txt || fail "$tool --help does not print the usage"
  case_ 2 "" '^usage: ' "$tool" --bogus
  case_ 2 "" '^usage: ' "$tool"
done
exit $failed
