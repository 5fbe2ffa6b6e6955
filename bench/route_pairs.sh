#!/usr/bin/env bash
# Checks the route search on seeded random pairs of each OpenStreetMap
# extract against the turn-aware yardstick: imports the extract as the
# real-data tests do, then runs `routepairs` on it (N pairs, default 300,
# seed S, default 1, 1 to 30 km apart inside the connected network, in the
# route mode T: fast, the default, short or mixed, the mixed mode with the
# distance weight W from 0 to 1, default 0.3; the yardstick prices links as
# that mode does, and short routes are held to within 1 % of the fast
# routes' lengths too). Prints
# per extract routepairs' `worst` lines (the K worst pairs, default 10) and
# its `summary` line: pairs, skipped, failures, median and worst cost ratio.
# Exit status 0 when every extract holds (no failure, median ratio at most
# 1.02, worst at most 1.10), 1 when one does not, 2 on a usage or other error.
#
#   bench/route_pairs.sh [EXTRACT...] [--type T [--weight W]] [--pairs N] [--seed S] [--worst K] [--build DIR]
#
# EXTRACT is north-bayreuth or liechtenstein (default both). --build names the
# build folder holding osmimport and routepairs (default build/release, built
# when they are missing).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
# The extracts are read from $TREKKO_SHARED_DATA/osm, or without it from
# ../shared/data/osm beside the source tree.
shared=${TREKKO_SHARED_DATA:-$top/../shared/data}

usage() {
    echo "usage: route_pairs.sh [north-bayreuth|liechtenstein ...] [--type fast|short|mixed [--weight W]] [--pairs N] [--seed S] [--worst K] [--build DIR]"
}
fail() {
    echo "route_pairs.sh: $1" >&2
    exit 2
}

pairs=300
seed=1
type=fast
weight=()
worst=10
build=$top/build/release
extracts=()
while (($#)); do
    case $1 in
    --help)
        usage
        exit 0
        ;;
    --pairs | --seed | --worst)
        (($# >= 2)) || { usage >&2; exit 2; }
        [[ $2 =~ ^[0-9]{1,9}$ ]] || fail "$1 $2: not a whole number"
        case $1 in
        --pairs) pairs=$2 ;;
        --seed) seed=$2 ;;
        --worst) worst=$2 ;;
        esac
        shift 2
        ;;
    --type)
        (($# >= 2)) || { usage >&2; exit 2; }
        case $2 in
        fast | short | mixed) type=$2 ;;
        *) fail "--type $2: not fast, short or mixed" ;;
        esac
        shift 2
        ;;
    --weight)
        (($# >= 2)) || { usage >&2; exit 2; }
        [[ $2 =~ ^(0(\.[0-9]{1,6})?|1(\.0{1,6})?|\.[0-9]{1,6})$ ]] || fail "--weight $2: not a number from 0 to 1"
        weight=(--weight "$2")
        shift 2
        ;;
    --build)
        (($# >= 2)) || { usage >&2; exit 2; }
        build=$(cd "$2" 2>/dev/null && pwd) || fail "--build $2: not a folder"
        shift 2
        ;;
    north-bayreuth | liechtenstein)
        extracts+=("$1")
        shift
        ;;
    *)
        usage >&2
        exit 2
        ;;
    esac
done
((${#extracts[@]})) || extracts=(north-bayreuth liechtenstein)
((${#weight[@]} == 0)) || [[ $type == mixed ]] || fail "--weight goes with --type mixed"

input_of() {
    case $1 in
    north-bayreuth) echo "$shared/osm/north-bayreuth.osm.gz" ;;
    liechtenstein) echo "$shared/osm/liechtenstein-apidb-test-data.osm.pbf" ;;
    esac
}
for extract in "${extracts[@]}"; do
    input=$(input_of "$extract")
    [[ -f $input ]] || fail "$input: missing (the extracts are read from \$TREKKO_SHARED_DATA/osm, or from ../shared/data/osm beside the source tree when it is unset)"
done

for tool in "$build/tools/osmimport" "$build/tools/routepairs"; do
    if [[ ! -x $tool ]]; then
        if [[ ! -f $build/build.ninja ]]; then
            cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREKKO_WERROR=OFF \
                -DTREKKO_BUILD_BENCH=OFF "-DTREKKO_SHARED_DATA=$shared" >/dev/null || fail "cmake failed"
        fi
        cmake --build "$build" -j3 --target osmimport routepairs >/dev/null || fail "build failed"
        break
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/route_pairs.XXXXXX")
trap 'rm -rf -- "$work"' EXIT INT TERM

status=0
for extract in "${extracts[@]}"; do
    input=$(input_of "$extract")
    case $extract in
    north-bayreuth)
        box=()
        areas=(--country Deutschland=17 --state Bayern=9)
        ;;
    liechtenstein)
        box=(--bbox 8.8,46.9,9.7,47.6)
        areas=(--country Liechtenstein=26 --state Liechtenstein=1)
        ;;
    esac
    "$build/tools/osmimport" "$input" "$work/$extract.txt" "${box[@]}" --name "$extract" "${areas[@]}" \
        --report "$work/$extract.report" || fail "$extract: osmimport failed"
    rc=0
    "$build/tools/routepairs" "$work/$extract.txt" --type "$type" "${weight[@]}" --pairs "$pairs" --seed "$seed" \
        --worst "$worst" || rc=$?
    ((rc <= 1)) || fail "$extract: routepairs failed"
    ((rc == 0)) || status=1
done
exit $status
