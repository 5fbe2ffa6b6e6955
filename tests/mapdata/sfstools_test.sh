#!/usr/bin/env bash
# The container packer and lister as a user meets them: one table of cases per
# tool. Arguments: sfspack sfsls
set -u
pack=$1 ls=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail() {
  echo "FAIL: $*" >&2
  failed=1
}
failed=0

# --- sfspack -------------------------------------------------------------------
# pack_case NAME STATUS STDERR_LINES STDERR_PATTERN LISTING SETUP
#   SETUP runs in an empty input folder; LISTING is the sorted entry names the
#   container must hold (separated by spaces), checked when STATUS is 0. When
#   STATUS is not 0, no output file may be left.
pack_case() {
  local name=$1 status=$2 lines=$3 pattern=$4 listing=$5 setup=$6
  local d="$tmp/pack/$name"
  mkdir -p "$d/in" "$d/outside"
  echo outside >"$d/outside/file.txt"
  (cd "$d/in" && eval "$setup") || {
    fail "$name: setup"
    return
  }
  "$pack" "$d/in" "$d/out.sfs" >"$d/stdout" 2>"$d/err"
  local got=$?
  [ "$got" -eq "$status" ] || fail "$name: sfspack exited $got, expected $status: $(cat "$d/err")"
  [ "$(wc -l <"$d/err")" -eq "$lines" ] || fail "$name: stderr is not $lines lines: $(cat "$d/err")"
  [ -z "$pattern" ] || grep -Eq -- "$pattern" "$d/err" || fail "$name: stderr lacks '$pattern': $(cat "$d/err")"
  [ -s "$d/stdout" ] && fail "$name: sfspack wrote to stdout"
  if [ "$status" -ne 0 ]; then
    [ -e "$d/out.sfs" ] && fail "$name: an output file was left"
    ls "$d" | grep -q sfspack && fail "$name: a temporary file was left"
    return
  fi
  # Every container written must open, and list exactly the expected entries.
  "$ls" "$d/out.sfs" >"$d/list" 2>"$d/lserr" || fail "$name: sfsls refused the container: $(cat "$d/lserr")"
  local names
  names=$(cut -f1 "$d/list" | LC_ALL=C sort | tr '\n' ' ')
  [ "$names" = "$listing" ] || fail "$name: container holds '$names', expected '$listing'"
  grep -qv $'\tstored$' "$d/list" && fail "$name: an entry is not stored"
}

pack_case plain 0 0 "" "a.txt empty sub/b.txt sub/deeper/c.txt " \
  'echo a >a.txt; : >empty; mkdir -p sub/deeper; echo b >sub/b.txt; echo c >sub/deeper/c.txt'
pack_case empty-folder 0 0 "" "" ':'
pack_case utf8-name 0 0 "" "Straße.txt " 'echo s >Straße.txt'
pack_case latin1-name 2 1 'caf\\xE9: the name cannot be stored' "" $'echo ok >ok.txt; echo x >caf\xe9'
pack_case byte-ff 2 1 'cannot be stored' "" $'echo ok >ok.txt; echo x >\xff'
pack_case control-char 2 1 'a\\x01b: the name cannot be stored' "" $'echo ok >ok.txt; echo x >a\x01b'
pack_case newline 2 1 'a\\x0Ab: the name cannot be stored' "" 'echo x >"$(printf "a\nb")"'
pack_case backslash 2 1 'cannot be stored' "" 'echo x >"a\\b"'
pack_case bad-folder 2 1 'cannot be stored' "" $'mkdir \xe9; echo x >\xe9/f'
pack_case links 0 4 "" "file.txt link.txt sub/up.txt " \
  'echo f >file.txt; ln -s file.txt link.txt; mkdir sub; ln -s ../file.txt sub/up.txt
   ln -s ../outside/file.txt out.txt; ln -s nowhere dangling; ln -s sub folderlink; mkfifo fifo'
pack_case link-out 0 1 'out\.txt: skipped: a link out of the folder' "" 'ln -s ../outside/file.txt out.txt'
pack_case dangling 0 1 'dangling: skipped: a link that leads nowhere' "" 'ln -s nowhere dangling'
pack_case fifo 0 1 'fifo: skipped: not a regular file' "" 'mkfifo fifo'
pack_case case-files 2 1 'differ only in case' "" 'echo a >readme.txt; echo b >README.TXT'
pack_case case-folders 2 1 'differ only in case' "" 'mkdir Maps maps; echo a >Maps/a; echo b >maps/b'
pack_case case-file-folder 2 1 'differ only in case' "" 'echo a >data; mkdir DATA; echo b >DATA/b'

# Arguments.
# arg_case STATUS STDOUT_PATTERN STDERR_PATTERN ARGS...
arg_case() {
  local status=$1 out=$2 err=$3
  shift 3
  "$@" >"$tmp/out" 2>"$tmp/err"
  local got=$?
  [ "$got" -eq "$status" ] || fail "$*: exited $got, expected $status: $(cat "$tmp/err")"
  if [ -n "$out" ]; then grep -Eq -- "$out" "$tmp/out" || fail "$*: stdout lacks '$out'"; fi
  if [ -n "$err" ]; then
    grep -Eq -- "$err" "$tmp/err" || fail "$*: stderr lacks '$err': $(cat "$tmp/err")"
    [ "$(grep -cv '^usage: \|^ ' "$tmp/err")" -eq 1 ] || fail "$*: stderr is not one line (before the usage)"
  else
    [ -s "$tmp/err" ] && fail "$*: printed on stderr: $(cat "$tmp/err")"
  fi
}

mkdir -p "$tmp/src"
echo hello >"$tmp/src/Hello.txt"
arg_case 0 '^usage: sfspack' "" "$pack" --help
arg_case 2 "" '^usage: sfspack' "$pack"
arg_case 2 "" '^usage: sfspack' "$pack" --bogus "$tmp/src" "$tmp/x.sfs"
arg_case 2 "" '^usage: sfspack' "$pack" "$tmp/src"
arg_case 2 "" 'missing: no such folder' "$pack" "$tmp/missing" "$tmp/x.sfs"
arg_case 2 "" 'Hello.txt: not a folder' "$pack" "$tmp/src/Hello.txt" "$tmp/x.sfs"
arg_case 2 "" 'cannot write' "$pack" "$tmp/src" "$tmp/no/such/folder/x.sfs"
[ -e "$tmp/x.sfs" ] && fail "sfspack left an output after an error"

# --- sfsls ---------------------------------------------------------------------
mkdir -p "$tmp/ls/sub" "$tmp/ls/elsewhere" "$tmp/ls/folder.sfs"
echo first >"$tmp/ls/sub/One.txt"
echo second >"$tmp/ls/Two.txt"
"$pack" "$tmp/ls" "$tmp/c.sfs" 2>/dev/null # the folder.sfs folder holds nothing
"$pack" "$tmp/src" "$tmp/ls/elsewhere/real.sfs"
ln -s elsewhere/real.sfs "$tmp/ls/link.sfs"
mkdir -p "$tmp/empty"
"$pack" "$tmp/empty" "$tmp/ls/empty.sfs"
echo "no container" >"$tmp/ls/plain.sfs"
: >"$tmp/ls/zero.sfs"
mkfifo "$tmp/ls/fifo.sfs"
for odd in 'a:b.sfs' 'a?b.sfs' 'a*b.sfs' 'a\b.sfs' 'a<b.sfs' 'a|b.sfs' 'a"b.sfs'; do
  cp "$tmp/c.sfs" "$tmp/ls/$odd"
  arg_case 2 "" 'the name cannot be used on the device' "$ls" "$tmp/ls/$odd"
done
# A container whose one entry ("packed.txt", 28 bytes) is deflated.
printf '%b' '\x50\x4b\x03\x04\x14\x00\x00\x00\x08\x00\x00\x00\x21\x28\x07\xb8\xee\x9e\x0d\x00\x00\x00\x1c\x00\x00\x00\x0a\x00\x00\x00\x70\x61\x63\x6b\x65\x64\x2e\x74\x78\x74\x2b\x48\x4c\xce\x4e\x4d\x51\x28\xc0\x42\x71\x01\x00\x50\x4b\x01\x02\x14\x03\x14\x00\x00\x00\x08\x00\x00\x00\x21\x28\x07\xb8\xee\x9e\x0d\x00\x00\x00\x1c\x00\x00\x00\x0a\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x70\x61\x63\x6b\x65\x64\x2e\x74\x78\x74\x50\x4b\x05\x06\x00\x00\x00\x00\x01\x00\x01\x00\x38\x00\x00\x00\x35\x00\x00\x00\x00\x00' >"$tmp/ls/deflated.sfs"

arg_case 0 $'^sub/One.txt\t6\tstored$' "" "$ls" "$tmp/c.sfs"
arg_case 0 $'^Two.txt\t7\tstored$' "" "$ls" "$tmp/c.sfs"
arg_case 0 '^first$' "" "$ls" "$tmp/c.sfs" --cat sub/One.txt
arg_case 0 '^first$' "" "$ls" "$tmp/c.sfs" --cat 'SUB\ONE.TXT'
arg_case 0 '^first$' "" "$ls" --cat sub/one.txt "$tmp/c.sfs"
arg_case 0 $'^Hello.txt\t6\tstored$' "" "$ls" "$tmp/ls/link.sfs"
arg_case 0 "" "" "$ls" "$tmp/ls/empty.sfs"
arg_case 0 $'^packed.txt\t28\tcompressed$' "" "$ls" "$tmp/ls/deflated.sfs"
arg_case 2 "" 'packed.txt: compressed or encrypted entries are not supported' "$ls" "$tmp/ls/deflated.sfs" --cat packed.txt
arg_case 1 "" 'none.txt: no such entry$' "$ls" "$tmp/c.sfs" --cat none.txt
arg_case 1 "" 'plain.sfs: not a container$' "$ls" "$tmp/ls/plain.sfs"
arg_case 1 "" 'zero.sfs: not a container$' "$ls" "$tmp/ls/zero.sfs"
arg_case 2 "" 'missing.sfs: no such file$' "$ls" "$tmp/ls/missing.sfs"
arg_case 2 "" 'folder.sfs: is a folder$' "$ls" "$tmp/ls/folder.sfs"
arg_case 2 "" 'fifo.sfs: not a regular file$' "$ls" "$tmp/ls/fifo.sfs"
arg_case 0 '^usage: sfsls' "" "$ls" --help
arg_case 0 '^usage: sfsls' "" "$ls" "$tmp/c.sfs" --help
arg_case 2 "" '^usage: sfsls' "$ls"
arg_case 2 "" '^usage: sfsls' "$ls" --bogus
arg_case 2 "" '^usage: sfsls' "$ls" "$tmp/c.sfs" --cat
arg_case 2 "" '^usage: sfsls' "$ls" "$tmp/c.sfs" "$tmp/c.sfs"
exit $failed
