#!/bin/bash
# navcli init replaces a data set in one step: killed at each of its renames
# (and right after the last), through a preloaded object that counts them,
# the data set's folder holds the old data set or the new one, whole, and
# NavLib.ini names it; the search that follows takes none of init's hidden
# folders for a data set; the next init leaves none of them behind. The same
# on a file system without the exchange of two folders, where the name may
# lead nowhere between the two renames and the next init puts the old data
# set back first. The new folder's mode follows the umask.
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
inUse() { tr -d '\r' <"${ini/$base/$r}" | sed -n 's/^Last used database directory=//p'; }

# run NAME [VAR=VALUE...]: init of the new data set as NAME in the root r,
# with the preloaded object told what to do; the shell's word of the kill
# goes with the tool's output.
run() {
    local name=$1
    shift
    (env LD_PRELOAD="$renamekill" "$@" "$navcli" --root "$r" init --data "$work/new" --name "$name" \
        >/dev/null 2>&1; exit $?) 2>/dev/null
}

# How many renames a whole init makes, each way.
for mode in exchange no-exchange; do
    extra=()
    [ $mode = no-exchange ] && extra=(RENAMEKILL_NO_EXCHANGE=1)
    rm -rf "$r" && cp -a "$base" "$r"
    run town RENAMEKILL_LOG="$work/$mode.log" "${extra[@]}" || fail "$mode: init with the object exited $?"
    [ "$(sums "$card/town")" = "$newSums" ] || fail "$mode: init did not copy the data set"
    [ -s "$work/$mode.log" ] || fail "$mode: init made no rename"
    renames=$(wc -l <"$work/$mode.log")

    for kill in $(seq 1 "$renames") after; do
        what="$mode, killed at rename $kill of $renames"
        rm -rf "$r" && cp -a "$base" "$r"
        if [ "$kill" = after ]; then
            run town RENAMEKILL_AFTER="$renames" "${extra[@]}"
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
        # The search answers from a data set and names no hidden folder.
        "$navcli" --root "$r" search cities Mühl >"$work/out" 2>"$work/err" \
            || fail "$what: search exited $?: $(cat "$work/err")"
        case $(inUse) in *'\.'*) fail "$what: the search took $(inUse) for a data set" ;; esac
        if [ ! -e "$card/town" ]; then
            # An init that fails puts the old data set back first.
            (ulimit -f 1 && exec "$navcli" --root "$r" init --data "$work/new" --name town >/dev/null 2>&1)
            [ "$(sums "$card/town")" = "$oldSums" ] || fail "$what: a failed init did not put the old data set back"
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
cp -a "$card/.town.init-a1B2c3" "$card/.town.old-Z9y8X7"
mv "$card/other" "$card/.town.init-a1B2c"
"$navcli" --root "$r" search cities Mühl >/dev/null 2>&1
[ "$(inUse)" = '\Storage Card\.town.init-a1B2c' ] || fail "hidden folders: the search took $(inUse)"

# The folder and what it holds get the modes the umask gives.
rm -rf "$r" && cp -a "$base" "$r"
(umask 027 && exec "$navcli" --root "$r" init --data "$work/new" --name town >/dev/null) || fail "init under umask 027"
modes=$(stat -c %a "$card/town" "$card/town/maps" "$card/town/maps/readme.txt" | tr '\n' ' ')
[ "$modes" = "750 750 640 " ] || fail "under umask 027 the modes are $modes"
exit $failed
