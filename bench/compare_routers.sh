#!/usr/bin/env bash
# Times our route tool side by side with Routino on the same OpenStreetMap
# extract: both prepare their data from the extract, then every pair of
# bench/routes/EXTRACT.txt is routed N times by each, each run a whole process
# (loading included). Prints both preparation times, then one tab-separated
# line per pair: label, our median ms, Routino's median ms, time ratio, our km,
# Routino's km, length ratio; last the medians of both ratios.
#
#   bench/compare_routers.sh [EXTRACT...] [--runs N] [--build DIR]
#
# EXTRACT is north-bayreuth or liechtenstein (default both). --build names the
# build folder holding osmimport, mapgen and route (default build/release,
# built when they are missing). Installs the Debian packages routino and
# routino-common with apt-get when routino-router is missing; nothing else
# installs them.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/.." && pwd)
shared=${TREKKO_SHARED_DATA:-$top/../shared/data}
[[ -d $shared/osm ]] || shared=/work/shared/data

usage() {
    echo "usage: compare_routers.sh [north-bayreuth|liechtenstein ...] [--runs N] [--build DIR]"
}
fail() {
    echo "compare_routers.sh: $1" >&2
    exit 2
}

runs=5
build=$top/build/release
extracts=()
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
tools=("$build/tools/osmimport" "$build/tools/mapgen" "$build/tools/route")
for tool in "${tools[@]}"; do
    if [[ ! -x $tool ]]; then
        if [[ ! -f $build/build.ninja ]]; then
            cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTREKKO_WERROR=OFF \
                -DTREKKO_BUILD_BENCH=OFF "-DTREKKO_SHARED_DATA=$shared" >/dev/null || fail "cmake failed"
        fi
        cmake --build "$build" -j3 --target osmimport mapgen route >/dev/null || fail "build failed"
        break
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/compare_routers.XXXXXX")
trap 'rm -rf -- "$work"' EXIT INT TERM

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# The median of the numbers on stdin (one a line).
median() { sort -g | awk '{ v[NR] = $1 } END { if (NR) print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'; }

time_ratios=()
length_ratios=()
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
    [[ -f $input ]] || fail "$input: missing"
    [[ -f $pairs ]] || fail "$pairs: missing"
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
    printf 'label\tours_ms\troutino_ms\ttime_ratio\tours_km\troutino_km\tlength_ratio\n'

    lvl=$dir/ours/data/maps/$extract.lvl
    rd=$dir/ours/data/kwa/$extract.rd
    extract_time=()
    extract_length=()
    while read -r label lon1 lat1 lon2 lat2 rest; do
        [[ -z $label || $label == \#* ]] && continue
        for value in "$lon1" "$lat1" "$lon2" "$lat2"; do
            [[ $value =~ ^-?[0-9]+(\.[0-9]+)?$ ]] || fail "$pairs: $label: not a coordinate"
        done
        [[ $label =~ ^[A-Za-z0-9_.-]+$ ]] || fail "$pairs: a label of letters, digits, _ . - expected"
        : >"$dir/ours.ms"
        : >"$dir/routino.ms"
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
        done
        ours_ms=$(median <"$dir/ours.ms")
        routino_ms=$(median <"$dir/routino.ms")
        # Our distance in metres from the status line; Routino's as the sum of
        # its section distances ("0.086 km", third column; the total column
        # is rounded to 0.1 km).
        ours_km=$(awk -F'\t' '$1 == "status" && $2 == 8 { printf "%.3f", $4 / 1000 }' "$dir/ours.out")
        routino_km=$(awk -F'\t' '!/^#/ && NF >= 8 { km += $3; n++ } END { if (n) printf "%.3f", km }' \
            "$dir/routino.out")
        time_ratio=$(awk -v a="$ours_ms" -v b="$routino_ms" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }')
        length_ratio=-
        if [[ -n $ours_km && -n $routino_km ]]; then
            length_ratio=$(awk -v a="$ours_km" -v b="$routino_km" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }')
        fi
        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$label" "$ours_ms" "$routino_ms" "$time_ratio" \
            "${ours_km:--}" "${routino_km:--}" "$length_ratio"
        [[ $time_ratio == - ]] || extract_time+=("$time_ratio")
        [[ $length_ratio == - ]] || extract_length+=("$length_ratio")
    done <"$pairs"
    printf 'median\t%s\ttime_ratio\t%s\tlength_ratio\t%s\n' "$extract" \
        "$(printf '%s\n' "${extract_time[@]}" | median)" "$(printf '%s\n' "${extract_length[@]}" | median)"
    time_ratios+=("${extract_time[@]}")
    length_ratios+=("${extract_length[@]}")
done
printf 'median\tall\ttime_ratio\t%s\tlength_ratio\t%s\n' \
    "$(printf '%s\n' "${time_ratios[@]}" | median)" "$(printf '%s\n' "${length_ratios[@]}" | median)"
