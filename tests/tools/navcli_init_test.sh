#!/bin/bash
# navcli init replaces a data set in one step: killed at its steps (each call
# that changes the card or flushes it to the disk, through a preloaded object
# that counts them: the first of each run of calls of one kind, every rename,
# the last call, and one call at random), the data set's folder holds the
# old data set or the new one, whole, and NavLib.ini names it; the search
# that follows takes none of init's hidden folders for a data set and leaves
# NavLib.ini naming it; the next init leaves none of them behind. The same on
# a file system without the exchange of two folders, where the name may lead
# nowhere between the two renames and the next init puts the old data set
# back first. The new folder's mode follows the umask.
# NAVCLI_INIT_KILLS=every kills at every counted call instead;
# NAVCLI_INIT_RANDOM=N at N calls at random (default 1).
# Arguments: MAPGEN NAVCLI RENAMEKILL SOURCE_DIR
set -u
mapgen=$1 navcli=$2 renamekill=$3 src=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAIL: $*"; failed=1; }
# The preloaded object kills the tool; its sanitizer must not look for leaks
# under a signal it cannot catch anyway.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

"$mapgen" "$src/testsupport/maps/unit-town.txt" "$work/old" >/dev/null || { echo "mapgen failed"; exit 1; }
cp -a "$work/old" "$work/new" && printf 'the new data set\n' >"$work/new/maps/readme.txt"
sums() { (cd "$1" 2>/dev/null && find . -type f -exec md5sum {} + | sort); }
oldSums=$(sums "$work/old")
newSums=$(sums "$work/new")
base=$work/base
ini=$base/Programme/Quorvel/Pathvane4/NavLib.ini
mkdir -p "$(dirname "$ini")"
for name in other town; do
    "$navcli" --root "$base" init --data "$work/old" --name "$name" >/dev/null 2>"$work/err" \
        || { echo "init $name: $(cat "$work/err")"; exit 1; }
done
r=$work/r
card=$r/Storage\ Card
inUse() { tr -d '\r' <"$r/Programme/Quorvel/Pathvane4/NavLib.ini" | sed -n 's/^Last used database directory=//p'; }

# run NAME [VAR=VALUE...]: init of the new data set as NAME in the root r,
# with the preloaded object told what to do; the shell's word of the kill
# goes with the tool's output.
run() {
    local name=$1
    shift
    (env LD_PRELOAD="$renamekill" "$@" "$navcli" --root "$r" init --data "$work/new" --name "$name" \
        >/dev/null 2>&1; exit $?) 2>/dev/null
}

# killPoints LOG KINDS: the calls to kill at, of a whole run's LOG: those
# that begin a run of calls of one kind, when KINDS is "all", every rename,
# the last call and one at random.
killPoints() {
    local total
    total=$(wc -l <"$1")
    if [ "${NAVCLI_INIT_KILLS:-}" = every ]; then
        seq 1 "$total"
    else
        awk -v all="$2" '($2 != kind && all == "all") || $2 ~ /rename|exchange/ { print $1 }
                         { kind = $2 } END { print $1 }' "$1"
        for _ in $(seq 1 "${NAVCLI_INIT_RANDOM:-1}"); do echo $((RANDOM % total + 1)); done
    fi | sort -nu
}

# How many steps a whole init makes, each way.
for mode in exchange no-exchange; do
    extra=(RENAMEKILL_ALL=1)
    [ $mode = no-exchange ] && extra+=(RENAMEKILL_NO_EXCHANGE=1)
    rm -rf "$r" && cp -a "$base" "$r"
    run town RENAMEKILL_LOG="$work/$mode.log" "${extra[@]}" || fail "$mode: init with the object exited $?"
    [ "$(sums "$card/town")" = "$newSums" ] || fail "$mode: init did not copy the data set"
    grep -q 'rename\|exchange' "$work/$mode.log" || fail "$mode: init made no rename"
    steps=$(wc -l <"$work/$mode.log")

    # Without the exchange only the renames differ.
    kinds=all
    [ $mode = no-exchange ] && kinds=renames
    for kill in $(killPoints "$work/$mode.log" $kinds) after; do
        what="$mode, killed at step $kill of $steps ($(sed -n "${kill}s/^[0-9]* \([a-z0-9]*\).*/\1/p" "$work/$mode.log"))"
        rm -rf "$r" && cp -a "$base" "$r"
        if [ "$kill" = after ]; then
            run town RENAMEKILL_AFTER="$steps" "${extra[@]}"
        else
            run town RENAMEKILL_BEFORE="$kill" "${extra[@]}"
        fi
        status=$?
        [ $status -eq 137 ] || fail "$what: exited $status, not killed"
        now=$(sums "$card/town")
        aside=$(find "$card" -maxdepth 1 -name '.town.old-??????')
        if [ "$now" != "$oldSums" ] && [ "$now" != "$newSums" ]; then
            # Only between the two renames without the exchange: the old
            # data set lies aside, whole.
            { [ $mode = no-exchange ] && [ ! -e "$card/town" ] && [ "$(sums "$aside")" = "$oldSums" ]; } \
                || fail "$what: town is neither data set whole: $(ls -A "$card")"
        fi
        [ "$(inUse)" = '\Storage Card\town' ] || fail "$what: NavLib.ini names $(inUse)"
        # The search answers from a data set, names no hidden folder and
        # leaves NavLib.ini naming town, also while town lies aside.
        "$navcli" --root "$r" search cities Mühl >"$work/out" 2>"$work/err" \
            || fail "$what: search exited $?: $(cat "$work/err")"
        [ "$(inUse)" = '\Storage Card\town' ] || fail "$what: the search made NavLib.ini name $(inUse)"
        if [ ! -e "$card/town" ]; then
            # An init that fails puts the old data set back first.
            (ulimit -f 1 && exec "$navcli" --root "$r" init --data "$work/new" --name town >/dev/null 2>&1)
            [ "$(sums "$card/town")" = "$oldSums" ] || fail "$what: a failed init did not put the old data set back"
            [ "$(inUse)" = '\Storage Card\town' ] || fail "$what: after a failed init NavLib.ini names $(inUse)"
        fi
        "$navcli" --root "$r" init --data "$work/new" --name town >/dev/null 2>"$work/err" \
            || fail "$what: the next init exited $?: $(cat "$work/err")"
        [ "$(sums "$card/town")" = "$newSums" ] || fail "$what: the next init did not copy the data set"
        [ "$(ls -A "$card" | tr '\n' ' ')" = "other town " ] || fail "$what: the next init left $(ls -A "$card")"
    done
done

# A data set new to the card, which NavLib.ini comes to name: killed at each
# rename, the folder is missing or whole, and NavLib.ini names it only whole.
rm -rf "$r" && cp -a "$base" "$r"
run fresh RENAMEKILL_LOG="$work/fresh.log" || fail "init of a new data set exited $?"
renames=$(wc -l <"$work/fresh.log")
for kill in $(seq 1 "$renames") after; do
    rm -rf "$r" && cp -a "$base" "$r"
    if [ "$kill" = after ]; then run fresh RENAMEKILL_AFTER="$renames"; else run fresh RENAMEKILL_BEFORE="$kill"; fi
    now=$(sums "$card/fresh")
    { [ -z "$now" ] || [ "$now" = "$newSums" ]; } || fail "a new data set, killed at rename $kill: not whole"
    case $(inUse) in
    '\Storage Card\town') ;;
    '\Storage Card\fresh') [ "$now" = "$newSums" ] || fail "a new data set, killed at rename $kill: named, not whole" ;;
    *) fail "a new data set, killed at rename $kill: NavLib.ini names $(inUse)" ;;
    esac
done

# The folders an install leaves are no data sets, but a folder of another
# name is, hidden or not.
rm -rf "$r" && cp -a "$base" "$r"
mv "$card/town" "$card/.town.init-a1B2c3"
cp -a "$card/.town.init-a1B2c3" "$card/.other.old-Z9y8X7"
mv "$card/other" "$card/.town.init-a1B2c"
"$navcli" --root "$r" search cities Mühl >/dev/null 2>&1
[ "$(inUse)" = '\Storage Card\.town.init-a1B2c' ] || fail "hidden folders: the search took $(inUse)"

# The folder and what it holds get the modes the umask gives.
rm -rf "$r" && cp -a "$base" "$r"
(umask 027 && exec "$navcli" --root "$r" init --data "$work/new" --name town >/dev/null) || fail "init under umask 027"
modes=$(stat -c %a "$card/town" "$card/town/maps" "$card/town/maps/readme.txt" | tr '\n' ' ')
[ "$modes" = "750 750 640 " ] || fail "under umask 027 the modes are $modes"

# rootListing: every entry below the root r, hidden ones too, with what a
# link leads to and each file's checksum.
rootListing() { (cd "$r" && find . -printf '%y %p %l\n' | sort && find . -type f -exec md5sum {} + | sort); }
# refused WHAT LINE ARGS...: init with ARGS (run through the command in the
# array `as`, when set) exits 2 with LINE as its one line on stderr, writes
# nothing on stdout and leaves the root as it was.
as=()
refused() {
    local what=$1 line=$2 before status
    shift 2
    before=$(rootListing)
    "${as[@]}" "$navcli" --root "$r" init "$@" >"$work/out" 2>"$work/err"
    status=$?
    [ $status -eq 2 ] || fail "$what: exited $status: $(cat "$work/err")"
    [ "$(cat "$work/err")" = "navcli: init: $line" ] || fail "$what: stderr: $(cat "$work/err")"
    [ ! -s "$work/out" ] || fail "$what: printed $(cat "$work/out")"
    [ "$(rootListing)" = "$before" ] || fail "$what: the root changed: $(diff <(echo "$before") <(rootListing) | grep '^[<>]')"
}
# mkset DIR: a small data set, with what init asks of one and no more.
mkset() { mkdir -p "$1/maps" "$1/kwa" "$1/db" && printf 'list\n' >"$1/maps/s.lvl" && printf 'network\n' >"$1/kwa/s.rd"; }


# The cases below need no maps the search can open: small data sets of
# their own keep them quick.
s=$work/src
mkset "$s/old" && mkset "$s/new" && printf 'the new data set\n' >"$s/new/maps/readme.txt"
oldSums=$(sums "$s/old") newSums=$(sums "$s/new")
base=$work/small
mkdir -p "$base/Programme/Quorvel/Pathvane4"
for name in other town; do
    "$navcli" --root "$base" init --data "$s/old" --name "$name" >/dev/null 2>"$work/err" \
        || { echo "init $name: $(cat "$work/err")"; exit 1; }
done

# DATADIR is a data set as the search takes one, with the files the data set
# in use is opened by, and it neither holds the card nor lies in NAME's
# folder; a link in it is copied as what it leads to, or refused. Otherwise
# nothing on the card changes.
rm -rf "$r" && cp -a "$base" "$r"
mkdir -p "$s/empty" "$s/readme" "$s/emptymaps" && printf 'read me\n' >"$s/readme/readme.txt"
mkset "$s/nokwa" && rm -r "$s/nokwa/kwa"
mkset "$s/nodb" && rm -r "$s/nodb/db"
mkset "$s/kwafile" && rm -r "$s/kwafile/kwa" && printf 'a file\n' >"$s/kwafile/kwa"
mkset "$s/nord" && mv "$s/nord/kwa/s.rd" "$s/nord/kwa/s.rd.old"
mkset "$s/nolvl" && rm "$s/nolvl/maps/s.lvl" && mkdir "$s/nolvl/maps/t.lvl"
mkset "$s/emptylink" && rm -r "$s/emptylink/maps" && ln -s ../emptymaps "$s/emptylink/maps"
mkset "$s/dangling" && ln -s gone.lvl "$s/dangling/maps/x.lvl"
mkset "$s/loop" && ln -s .. "$s/loop/maps/up"
mkset "$s/root" && ln -s "$r" "$s/root/maps/device"
mkset "$s/fifo" && mkfifo "$s/fifo/maps/pipe"
while IFS='|' read -r what data name line; do
    refused "$what" "$line" --data "$data" --name "$name"
done <<TABLE
an empty folder|$s/empty|town|$s/empty: no data set: no folder kwa
a folder with a readme|$s/readme|town|$s/readme: no data set: no folder kwa
no kwa|$s/nokwa|town|$s/nokwa: no data set: no folder kwa
no db|$s/nodb|town|$s/nodb: no data set: no folder db
kwa a file|$s/kwafile|town|$s/kwafile: no data set: no folder kwa
no road network|$s/nord|town|$s/nord: no data set: no road network (*.rd) in kwa
no map list|$s/nolvl|fresh|$s/nolvl: no data set: no map list (*.lvl) in maps
maps a link to an empty folder|$s/emptylink|town|$s/emptylink: no data set: no map list (*.lvl) in maps
a link to no file|$s/dangling|town|$s/dangling/maps/x.lvl: is a symbolic link that leads to no file
a link round in a circle|$s/loop|town|$s/loop/maps/up: is a symbolic link that leads round in a circle
a link to the device root|$s/root|town|$s/root/maps/device/Storage Card: holds $card/town, the folder it is copied to
a FIFO|$s/fifo|town|$s/fifo/maps/pipe: is no regular file or folder
the card|$card|town2|$card: holds $card/town2, the folder it is copied to
the device root|$r|town|$r: holds $card/town, the folder it is copied to
NAME's own folder|$card/town|town|$card/town: lies in $card/town, the folder it replaces
a folder in NAME's folder|$card/town/maps|town|$card/town/maps: lies in $card/town, the folder it replaces
TABLE
# Links in DATADIR are copied as the folders and files they lead to.
mkset "$s/linked" && mkdir -p "$s/shared/maps" && printf 'shared\n' >"$s/shared/maps/shared.lvl"
rm -r "$s/linked/maps" && ln -s ../shared/maps "$s/linked/maps" && ln -s ../maps/shared.lvl "$s/linked/kwa/alias.lvl"
"$navcli" --root "$r" init --data "$s/linked" --name linked >"$work/out" 2>"$work/err" \
    || fail "links in DATADIR: exited $?: $(cat "$work/err")"
[ -d "$card/linked/maps" ] && [ ! -L "$card/linked/maps" ] && [ ! -L "$card/linked/kwa/alias.lvl" ] \
    && [ "$(cat "$card/linked/maps/shared.lvl" "$card/linked/kwa/alias.lvl")" = "$(printf 'shared\nshared')" ] \
    || fail "links in DATADIR: copied as $(cd "$card/linked" && find . -printf '%y %p\n')"

# Only a folder is replaced: a file in NAME's place is refused, and so is a
# link that leads outside the device root, to no file, or to a file; a link
# to a folder in the root is followed, and stays.
rm -rf "$r" && cp -a "$base" "$r"
mkset "$s/old"
mkdir -p "$work/outside"
printf 'my file\n' >"$card/file"
ln -s "$work/outside" "$card/away"
ln -s gone "$card/nowhere"
ln -s ../Programme/Quorvel/Pathvane4/NavLib.ini "$card/ini"
ln -s town "$card/alias"
while IFS='|' read -r what name line; do
    refused "$what" "$card/$name: $line" --data "$s/old" --name "$name"
done <<TABLE
NAME a file|file|is no folder (init replaces a data set's folder only)
NAME a link outside the root|away|is a symbolic link that leads outside the device root
NAME a link to no file|nowhere|is a symbolic link that leads to no file
NAME a link to a file|ini|is no folder (init replaces a data set's folder only)
TABLE
"$navcli" --root "$r" init --data "$s/new" --name alias >/dev/null 2>"$work/err" \
    || fail "NAME a link to a folder: exited $?: $(cat "$work/err")"
[ -L "$card/alias" ] && [ "$(sums "$card/town")" = "$newSums" ] && [ "$(inUse)" = '\Storage Card\alias' ] \
    || fail "NAME a link to a folder: $(ls -lA "$card"), NavLib.ini names $(inUse)"
[ "$(ls -A "$card" | tr '\n' ' ')" = "alias away file ini nowhere other town " ] \
    || fail "NAME a link to a folder: left $(ls -A "$card")"
# NAME is found as the device finds a path, without regard to case: TOWN is
# the data set town, replaced in place and named as it is spelt; a name the
# device forbids is no folder name.
"$navcli" --root "$r" init --data "$s/old" --name TOWN >/dev/null 2>"$work/err" \
    || fail "NAME in another case: exited $?: $(cat "$work/err")"
[ "$(sums "$card/town")" = "$oldSums" ] && [ "$(inUse)" = '\Storage Card\town' ] \
    && [ "$(ls -A "$card" | tr '\n' ' ')" = "alias away file ini nowhere other town " ] \
    || fail "NAME in another case: $(ls -A "$card"), NavLib.ini names $(inUse)"
refused "a name the device forbids" "a:b: not a folder name" --data "$s/old" --name "a:b"
# An init's lock name is no folder name: such a folder would keep every init
# of the other NAME from its lock. Where one stands there all the same, the
# line names it, not NAME.
refused "a lock's name" ".town.lock: not a folder name" --data "$s/old" --name .town.lock
refused "a lock's name in another case" ".Town.LOCK: not a folder name" --data "$s/old" --name .Town.LOCK
mkdir "$card/.other.lock"
refused "a folder at NAME's lock" "$card/.other.lock: the lock of an init of it cannot be made: Is a directory" \
    --data "$s/old" --name other
rmdir "$card/.other.lock"

# Two inits of one NAME: while the first stands at its exchange (held there
# by the preloaded object until the test lets it go), a second one is
# refused and changes nothing; an init of another NAME goes on. The first
# then ends as it would have.
rm -rf "$r" && cp -a "$base" "$r"
mkfifo "$work/held" "$work/go"
exec 3<>"$work/held"
env LD_PRELOAD="$renamekill" RENAMEKILL_HOLD=1 RENAMEKILL_HOLD_FIFO="$work/held" RENAMEKILL_GO_FIFO="$work/go" \
    "$navcli" --root "$r" init --data "$s/new" --name town >"$work/first" 2>&1 &
first=$!
if read -r -t 300 -u 3 _; then
    refused "a second init of NAME" "$card/town: another init of it is running" --data "$s/new" --name town
    "$navcli" --root "$r" init --data "$s/old" --name beside >/dev/null 2>"$work/err" \
        || fail "an init of another NAME beside a running one: exited $?: $(cat "$work/err")"
    timeout 300 bash -c ': >"$1"' _ "$work/go"
else
    fail "the first init did not come to its exchange: $(cat "$work/first")"
    kill $first
fi
wait $first || fail "the first init exited $?: $(cat "$work/first")"
exec 3<&-
[ "$(sums "$card/town")" = "$newSums" ] && [ "$(ls -A "$card" | tr '\n' ' ')" = "beside other town " ] \
    || fail "two inits of NAME: $(ls -A "$card")"

# What the modes forbid is told, with the host path and the reason. As root,
# the commands run as a user of their own in a user namespace, without the
# power to write what the modes forbid.
if [ "$(id -u)" -ne 0 ]; then
    as=()
elif unshare -U --map-user=1000 --map-group=1000 true 2>/dev/null; then
    as=(unshare -U --map-user=1000 --map-group=1000)
else
    echo "SKIP (modes): root, and no user namespace"
    exit $failed
fi
# An old data set that cannot be removed stays aside, told at the init that
# replaced it and at every later one, until it can go; the install stands.
rm -rf "$r" && cp -a "$base" "$r"
find "$card/town" -type d -exec chmod a-w {} +
"${as[@]}" "$navcli" --root "$r" init --data "$s/new" --name town >"$work/out" 2>"$work/err" \
    || fail "an old data set read-only: exited $?: $(cat "$work/err")"
left=$(find "$card" -maxdepth 1 -name '.town.init-??????')
[ "$(sums "$card/town")" = "$newSums" ] && [ "$(tail -1 "$work/out")" = "$(printf 'WROTE\t%s' '\Programme\Quorvel\Pathvane4\NavLib.ini')" ] \
    && [ "$(sums "$left")" = "$oldSums" ] && [ "$(cat "$work/err")" = "navcli: init: $left: cannot be removed: Permission denied" ] \
    || fail "an old data set read-only: $(cat "$work/err"); left $(ls -A "$card")"
"${as[@]}" "$navcli" --root "$r" init --data "$s/new" --name town >/dev/null 2>"$work/err" \
    && [ "$(cat "$work/err")" = "navcli: init: $left: cannot be removed: Permission denied" ] \
    || fail "the init after an old data set read-only: $(cat "$work/err")"
find "$left" -type d -exec chmod u+w {} +
"${as[@]}" "$navcli" --root "$r" init --data "$s/new" --name town >/dev/null 2>"$work/err" && [ ! -s "$work/err" ] \
    && [ "$(ls -A "$card" | tr '\n' ' ')" = "other town " ] || fail "the old data set writable again: $(cat "$work/err"); $(ls -A "$card")"

# NavLib.ini that cannot be written, and a folder of DATADIR that cannot be
# read: nothing changes, and the line names the file.
rm -rf "$r" && cp -a "$base" "$r"
iniHere=$r/Programme/Quorvel/Pathvane4/NavLib.ini
chmod a-w "$iniHere"
refused "NavLib.ini read-only" "$iniHere: cannot be written: Permission denied" --data "$s/old" --name fresh
chmod u+w "$iniHere" && chmod a-w "$(dirname "$iniHere")"
refused "NavLib.ini's folder read-only" "$iniHere: cannot be written: Permission denied" --data "$s/old" --name fresh
chmod u+w "$(dirname "$iniHere")" && mv "$r/Programme" "$work/Programme"
refused "NavLib.ini's folder missing" "$iniHere: cannot be written: No such file or directory" --data "$s/old" --name fresh
mv "$work/Programme" "$r/Programme"
mkset "$s/locked" && mkdir "$s/locked/maps/sub" && chmod 000 "$s/locked/maps/sub"
refused "a folder of DATADIR unreadable" "$s/locked/maps/sub: cannot be read: Permission denied" --data "$s/locked" --name town
chmod 755 "$s/locked/maps/sub"
exit $failed
