#!/usr/bin/env bash
# Times our route tool side by side with Routino on the same OpenStreetMap
# extract: both prepare their data from the extract, then every pair of
# bench/routes/EXTRACT.txt is routed N times by each, each run a whole process
# (loading included). Prints both preparation times, then one tab-separated
# line per pair: label, our median ms, Routino's median ms, time ratio, our km,
# Routino's km, length ratio ("-" where a router found no route: its km and
# both ratios); then per extract and for all, a summary line: the pairs, the
# failures of each router (pairs it found no route for, in any run), and the
# medians of both ratios over the pairs both routers routed. Before the
# extracts a `start` line gives each router's process start alone (its
# --help, median of N runs), and per extract an `open` line our route between
# identical points (the first pair's start): the start with the map set and
# the road network opened, and no search. The summary's `ours_only_failed`
# counts the pairs Routino routed and we did not.
#
#   bench/compare_routers.sh [EXTRACT...] [--runs N] [--build DIR] [--random N [--seed S]]
#
# --random N routes N seeded random pairs of each extract instead of
# bench/routes/EXTRACT.txt: the pairs `routepairs --pairs N --seed S` draws
# (seed 1 by default), inside the connected network, 1 to 30 km apart.
#
# EXTRACT is north-bayreuth or liechtenstein (default both). --build names the
# build folder holding osmimport, mapgen, route and routepairs (default build/release,
# built when they are missing). Installs the Debian packages routino and
# routino-common with apt-get when routino-router is missing; nothing else
# installs them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
# The extracts are read from $TREKKO_SHARED_DATA/osm, or without it from
# ../shared/data/osm beside the source tree.
shared=${TREKKO_SHARED_DATA:-$top/../shared/data}

usage() {
    echo "usage: compare_routers.sh [north-bayreuth|liechtenstein ...] [--runs N] [--build DIR] [--random N [--seed S]]"
}
fail() {
    echo "compare_routers.sh: $1" >&2
    exit 2
}

runs=5
build=$top/build/release
extracts=()
random=0
seed=1
while (($#)); do
    case $1 in
    --help)
        usage
        echo "Times our route tool against Routino on the same OpenStreetMap extract, whole"
        echo "processes, and prints the medians of time and length per pair of bench/routes/."
        exit 0
        ;;
    --runs)
        (($# >= 2)) || { usage >&2; exit 2; }
        [[ $2 =~ ^[1-9][0-9]{0,3}$ ]] || fail "--runs $2: not a count from 1 to 9999"
        runs=$2
        shift 2
        ;;
    --random)
        (($# >= 2)) || { usage >&2; exit 2; }
        [[ $2 =~ ^[1-9][0-9]{0,4}$ ]] || fail "--random $2: not a count from 1 to 99999"
        random=$2
        shift 2
        ;;
    --seed)
        (($# >= 2)) || { usage >&2; exit 2; }
        [[ $2 =~ ^[0-9]{1,9}$ ]] || fail "--seed $2: not a whole number"
        seed=$2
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

# The other router, from the Debian packages, installed only here.
if ! command -v routino-router >/dev/null 2>&1; then
    echo "installing routino and routino-common (apt-get)" >&2
    export DEBIAN_FRONTEND=noninteractive
    apt-get install -y -q routino routino-common >/dev/null 2>&1 \
        || { apt-get update -q >/dev/null 2>&1 && apt-get install -y -q routino routino-common >/dev/null; } \
        || fail "routino: apt-get install failed"
fi
command -v planetsplitter >/dev/null 2>&1 || fail "planetsplitter: not installed"
command -v osmium >/dev/null 2>&1 || fail "osmium: not installed (osmium-tool)"
routino_data=/usr/share/routino
[[ -f $routino_data/profiles.xml ]] || fail "$routino_data/profiles.xml: missing"

# Our tools, from the release build (built when missing).
tools=("$build/tools/osmimport" "$build/tools/mapgen" "$build/tools/route" "$build/tools/routepairs")
for tool in "${tools[@]}"; do
    if [[ ! -x $tool ]]; then
        if [[ ! -f $build/build.ninja ]]; then
            cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREKKO_WERROR=OFF \
                -DTREKKO_BUILD_BENCH=OFF "-DTREKKO_SHARED_DATA=$shared" >/dev/null || fail "cmake failed"
        fi
        cmake --build "$build" -j3 --target osmimport mapgen route routepairs >/dev/null || fail "build failed"
        break
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/compare_routers.XXXXXX")
trap 'rm -rf -- "$work"' EXIT INT TERM

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The median of the numbers on stdin (one a line; "-" for none).
median() { grep . | sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2); else print "-" }'; }

# The summary line of an extract or of all: NAME PAIRS OURS_FAILED
# ROUTINO_FAILED BOTH TIME_MEDIAN LENGTH_MEDIAN OURS_ONLY_FAILED.
summary() {
    printf 'summary\t%s\tpairs\t%s\tours_failed\t%s\troutino_failed\t%s\tboth_routed\t%s\ttime_ratio\t%s\tlength_ratio\t%s\tours_only_failed\t%s\n' \
        "$1" "$2" "$3" "$4" "$5" "$6" "$7" "$8"
}

# The process start alone: each router's --help, N runs.
: >"$work/ours.start"
: >"$work/routino.start"
for ((run = 0; run < runs; run++)); do
    start=$(now_ms)
    "$build/tools/route" --help >/dev/null 2>&1 || true
    echo $(($(now_ms) - start)) >>"$work/ours.start"
    start=$(now_ms)
    routino-router --help >/dev/null 2>&1 || true
    echo $(($(now_ms) - start)) >>"$work/routino.start"
done
printf 'start\tours_ms\t%s\troutino_ms\t%s\n' "$(median <"$work/ours.start")" "$(median <"$work/routino.start")"

time_ratios=()
length_ratios=()
all_pairs=0
all_ours_failed=0
all_routino_failed=0
all_ours_only=0
for extract in "${extracts[@]}"; do
    case $extract in
    north-bayreuth)
        input=$shared/osm/north-bayreuth.osm.gz
        bbox=
        areas=(--country Deutschland=17 --state Bayern=9)
        ;;
    liechtenstein)
        input=$shared/osm/liechtenstein-apidb-test-data.osm.pbf
        bbox=8.8,46.9,9.7,47.6
        areas=(--country Liechtenstein=26 --state Liechtenstein=1)
        ;;
    esac
    pairs=$here/routes/$extract.txt
    [[ -f $input ]] || fail "$input: missing (the extracts are read from \$TREKKO_SHARED_DATA/osm, or from ../shared/data/osm beside the source tree when it is unset)"
    ((random)) || [[ -f $pairs ]] || fail "$pairs: missing"
    dir=$work/$extract
    mkdir -p "$dir/ours" "$dir/routino"

    # Our preparation: the import and the data set, as the real-data tests make them.
    start=$(now_ms)
    box=()
    [[ -z $bbox ]] || box=(--bbox "$bbox")
    "$build/tools/osmimport" "$input" "$dir/ours/map.txt" "${box[@]}" --name "$extract" "${areas[@]}" \
        --report "$dir/ours/report.txt" || fail "$extract: osmimport failed"
    "$build/tools/mapgen" "$dir/ours/map.txt" "$dir/ours/data" >/dev/null || fail "$extract: mapgen failed"
    ours_prep=$(($(now_ms) - start))
    if ((random)); then
        # The seeded pairs of routepairs; its own check's status is not ours here.
        pairs=$dir/pairs.txt
        "$build/tools/routepairs" "$dir/ours/map.txt" --pairs "$random" --seed "$seed" --worst 0 \
            --list "$pairs" >"$dir/routepairs.txt" || true
        [[ -s $pairs ]] || fail "$extract: routepairs drew no pairs"
    fi

    # Routino's preparation on the same roads: the same box cut out first,
    # and each input rewritten by osmium (its XML parser refuses the <note>
    # and <meta> elements of an Overpass download).
    start=$(now_ms)
    source=$dir/routino/input.osm.pbf
    if [[ -n $bbox ]]; then
        osmium extract -b "$bbox" "$input" -o "$source" --overwrite >/dev/null 2>&1 \
            || fail "$extract: osmium extract failed"
    else
        osmium cat "$input" -o "$source" --overwrite >/dev/null 2>&1 || fail "$extract: osmium cat failed"
    fi
    planetsplitter --dir="$dir/routino" --prefix=map --tagging="$routino_data/tagging.xml" "$source" \
        >"$dir/routino/planetsplitter.log" 2>&1 || fail "$extract: planetsplitter failed"
    routino_prep=$(($(now_ms) - start))

    printf 'extract\t%s\tours prepare ms\t%s\troutino prepare ms\t%s\n' "$extract" "$ours_prep" "$routino_prep"

    lvl=$dir/ours/data/maps/$extract.lvl
    rd=$dir/ours/data/kwa/$extract.rd
    # Opening without a search: a route between identical points.
    read -r _ open_lon open_lat _ < <(grep -v '^#' "$pairs" | grep . | head -n 1)
    : >"$dir/ours.open"
    for ((run = 0; run < runs; run++)); do
        start=$(now_ms)
        "$build/tools/route" "$lvl" "$rd" "$open_lon" "$open_lat" "$open_lon" "$open_lat" >/dev/null 2>&1 || true
        echo $(($(now_ms) - start)) >>"$dir/ours.open"
    done
    printf 'open\t%s\tours_ms\t%s\n' "$extract" "$(median <"$dir/ours.open")"
    printf 'label\tours_ms\troutino_ms\ttime_ratio\tours_km\troutino_km\tlength_ratio\n'

    extract_time=()
    extract_length=()
    pairs_seen=0
    ours_failed=0
    routino_failed=0
    ours_only=0
    while read -r label lon1 lat1 lon2 lat2 rest; do
        [[ -z $label || $label == \#* ]] && continue
        for value in "$lon1" "$lat1" "$lon2" "$lat2"; do
            [[ $value =~ ^-?[0-9]+(\.[0-9]+)?$ ]] || fail "$pairs: $label: not a coordinate"
        done
        [[ $label =~ ^[A-Za-z0-9_.-]+$ ]] || fail "$pairs: a label of letters, digits, _ . - expected"
        : >"$dir/ours.ms"
        : >"$dir/routino.ms"
        # A router failed the pair when any of its runs found no route (ours:
        # a status line other than 8; Routino's: no route sections).
        ours_km=
        routino_km=
        ours_ok=1
        routino_ok=1
        for ((run = 0; run < runs; run++)); do
            start=$(now_ms)
            "$build/tools/route" "$lvl" "$rd" "$lon1" "$lat1" "$lon2" "$lat2" >"$dir/ours.out" 2>"$dir/ours.err" || true
            echo $(($(now_ms) - start)) >>"$dir/ours.ms"
            start=$(now_ms)
            routino-router --dir="$dir/routino" --prefix=map --profiles="$routino_data/profiles.xml" \
                --translations="$routino_data/translations.xml" --transport=motorcar --quickest \
                --lon1="$lon1" --lat1="$lat1" --lon2="$lon2" --lat2="$lat2" \
                --output-text --output-stdout --quiet >"$dir/routino.out" 2>"$dir/routino.err" || true
            echo $(($(now_ms) - start)) >>"$dir/routino.ms"
            # Our distance in metres from the status line; Routino's as the
            # sum of its section distances ("0.086 km", third column; the
            # total column is rounded to 0.1 km).
            km=$(awk -F'\t' '$1 == "status" && $2 == 8 { printf "%.3f", $4 / 1000 }' "$dir/ours.out")
            if [[ -n $km ]]; then ours_km=$km; else ours_ok=0; fi
            km=$(awk -F'\t' '!/^#/ && NF >= 8 { km += $3; n++ } END { if (n) printf "%.3f", km }' \
                "$dir/routino.out")
            if [[ -n $km ]]; then routino_km=$km; else routino_ok=0; fi
        done
        ((ours_ok)) || ours_km=
        ((routino_ok)) || routino_km=
        ours_ms=$(median <"$dir/ours.ms")
        routino_ms=$(median <"$dir/routino.ms")
        pairs_seen=$((pairs_seen + 1))
        ((ours_ok)) || ours_failed=$((ours_failed + 1))
        ((routino_ok)) || routino_failed=$((routino_failed + 1))
        ((ours_ok || !routino_ok)) || ours_only=$((ours_only + 1))
        # Both ratios only where both routed: a failed run is no time to compare.
        time_ratio=-
        length_ratio=-
        if ((ours_ok && routino_ok)); then
            time_ratio=$(awk -v a="$ours_ms" -v b="$routino_ms" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }')
            length_ratio=$(awk -v a="$ours_km" -v b="$routino_km" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }')
        fi
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$ours_ms" "$routino_ms" "$time_ratio" \
            "${ours_km:--}" "${routino_km:--}" "$length_ratio"
        ((ours_ok)) || printf 'failed\tours\t%s\t%s\n' "$label" "$(head -n 1 "$dir/ours.err")"
        ((routino_ok)) || printf 'failed\troutino\t%s\t%s\n' "$label" "$(head -n 1 "$dir/routino.err")"
        [[ $time_ratio == - ]] || extract_time+=("$time_ratio")
        [[ $length_ratio == - ]] || extract_length+=("$length_ratio")
    done <"$pairs"
    summary "$extract" "$pairs_seen" "$ours_failed" "$routino_failed" "${#extract_time[@]}" \
        "$(printf '%s\n' "${extract_time[@]}" | median)" "$(printf '%s\n' "${extract_length[@]}" | median)" "$ours_only"
    time_ratios+=("${extract_time[@]}")
    length_ratios+=("${extract_length[@]}")
    all_pairs=$((all_pairs + pairs_seen))
    all_ours_failed=$((all_ours_failed + ours_failed))
    all_routino_failed=$((all_routino_failed + routino_failed))
    all_ours_only=$((all_ours_only + ours_only))
done
summary all "$all_pairs" "$all_ours_failed" "$all_routino_failed" "${#time_ratios[@]}" \
    "$(printf '%s\n' "${time_ratios[@]}" | median)" "$(printf '%s\n' "${length_ratios[@]}" | median)" "$all_ours_only"
