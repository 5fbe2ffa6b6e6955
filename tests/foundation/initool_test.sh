#!/usr/bin/env bash
# The ini tool as a user meets it: one table of cases, run in order on files of
# a scratch folder. Argument: initool
set -u
tool=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

# Files the cases use.
mkdir folder elsewhere
mkfifo fifo
printf '[GPS]\r\nPort=3\r\n' >kept.ini
ln -s elsewhere/target.ini link.ini
printf '[A]\r\nB=1\r\n' >elsewhere/target.ini
ln -s elsewhere/created.ini dangling.ini
cp kept.ini 'a:b.ini'

# run STATUS STDOUT STDERR_PATTERN ARGS...
#   STDOUT is compared exactly (a trailing newline is added); "-" skips it.
#   An empty STDERR_PATTERN means stderr stays empty; otherwise it is one line
#   (for a usage error, followed by the usage).
run() {
  local status=$1 out=$2 err=$3
  shift 3
  "$tool" "$@" >out.txt 2>err.txt
  local got=$?
  [ "$got" -eq "$status" ] || fail "$*: exited $got, expected $status: $(cat err.txt)"
  if [ "$out" != "-" ] && [ "$(cat out.txt)" != "$out" ]; then fail "$*: printed '$(cat out.txt)', expected '$out'"; fi
  if [ -z "$err" ]; then
    [ -s err.txt ] && fail "$*: printed on stderr: $(cat err.txt)"
  else
    grep -Eq -- "$err" err.txt || fail "$*: stderr lacks '$err': $(cat err.txt)"
    [ "$(grep -cv '^usage: \|^ ' err.txt)" -eq 1 ] || fail "$*: stderr is not one line (before the usage)"
  fi
}

# bytes FILE HEX: the file holds exactly these bytes.
bytes() {
  local got
  got=$(od -An -v -tx1 "$1" 2>/dev/null | tr -d ' \n')
  [ "$got" = "$2" ] || fail "$1 holds $got, expected $2"
}

run 0 "" "" set demo.ini GPS Port 3
run 0 3 "" get demo.ini gps PORT
run 0 3 "" get DEMO.INI Gps port # the device's names ignore case
bytes demo.ini 5b4750535d0d0a506f72743d330d0a # [GPS] CR LF Port=3 CR LF
run 0 "" "" get demo.ini GPS Missing
run 0 "" "" set demo.ini GPS Name 'Café'
run 0 'Café' "" get demo.ini GPS Name
bytes demo.ini 5b4750535d0d0a506f72743d330d0a4e616d653d436166e90d0a # é as the code page's E9

# What the file cannot hold is refused and leaves the file as it was.
run 1 "" 'not in the device.s code page' set kept.ini GPS Port '北京'
run 1 "" 'line break' set kept.ini GPS Port $'3\nStray=1'
run 1 "" 'line break' set kept.ini GPS Port $'3\r'
run 1 "" 'line break' set kept.ini $'G\nPS' Port 3
run 1 "" 'line break' set kept.ini GPS $'Po\nrt' 3
run 1 "" 'section name cannot hold "\]"' set kept.ini 'GPS]x' Port 3
run 1 "" 'key cannot hold "="' set kept.ini GPS 'Po=rt' 3
run 1 "" 'key cannot begin with' set kept.ini GPS ';Port' 3
run 1 "" 'key cannot begin with' set kept.ini GPS '[Port]' 3
run 1 "" 'section name is empty' set kept.ini '' Port 3
run 1 "" 'section name is empty' set kept.ini '  ' Port 3
run 1 "" 'key is empty' set kept.ini GPS '' 3
bytes kept.ini 5b4750535d0d0a506f72743d330d0a

# A symbolic link: the file it leads to is replaced, the link stays.
run 0 "" "" set link.ini A B 2
[ -L link.ini ] || fail "set replaced the link"
run 0 2 "" get elsewhere/target.ini A B
run 0 "" "" set dangling.ini A B 3
[ -L dangling.ini ] || fail "set replaced the dangling link"
run 0 3 "" get elsewhere/created.ini A B

# Files that are not ini files, and names the device cannot spell.
run 2 "" 'folder: is a folder$' get folder A B
run 2 "" 'folder: is a folder$' set folder A B 1
run 2 "" 'fifo: not a regular file$' get fifo A B
run 2 "" 'fifo: not a regular file$' set fifo A B 1
run 2 "" 'missing.ini: no such file$' get missing.ini A B
[ -e missing.ini ] && fail "get created missing.ini"
run 2 "" 'a:b.ini: the name cannot be used on the device$' get 'a:b.ini' GPS Port
run 2 "" 'a:b.ini: the name cannot be used on the device$' set 'a:b.ini' GPS Port 4
run 2 "" 'the name cannot be used on the device$' set 'a?b.ini' GPS Port 4
run 2 "" 'the name cannot be used on the device$' set 'a\b.ini' GPS Port 4
run 2 "" 'the name cannot be used on the device$' set "$(printf 'a\001b.ini')" GPS Port 4
for refused in 'a?b.ini' 'a\b.ini' "$(printf 'a\001b.ini')"; do
  [ -e "$refused" ] && fail "$refused was created"
done
bytes 'a:b.ini' 5b4750535d0d0a506f72743d330d0a

# Arguments.
run 0 - "" --help
grep -q '^usage: initool' out.txt || fail "--help does not print the usage"
run 2 "" '^usage: initool' --bogus
run 2 "" '^usage: initool'
run 2 "" '^usage: initool' get demo.ini GPS
run 2 "" '^usage: initool' set demo.ini GPS Port
run 2 "" '^usage: initool' put demo.ini GPS Port 3
exit $failed
