#!/usr/bin/env bash
# The screen walk (trekko_walk --no-drive) on copies of the demo device with
# one layout file damaged at a time, in both orientations. Every walk must
# end within its time: the edit popup's file damaged, the walk must pass
# (the list and edit popups show and answer); a view's file damaged, it may
# end with its checks' complaints (exit 1) but never stall or crash. A
# 10 MB file of random bytes in place of a layout file or spgps.ini is
# refused and the walk passes its start as with a clean file; so does the
# walk with a registry of random bytes (set aside at the first write) and
# with NavLib.ini padded to just under the ini files' 1 MiB bound. A view
# whose buttons all fall back to one place (every x and y -1000), or a design
# size that pushes every box off the screen, opens popups the walk did not
# ask for: each is left with Back and the walk ends. A damaged skin (an
# empty file, every colour black, bitmaps missing or damaged) draws as the
# default skin with plain surfaces where bitmaps are missing: the walk passes.
# Arguments: TREKKO_WALK DEVICE_CACHE.
set -euo pipefail
walk=$1 cache=$2
limit=${DAMAGED_WALK_LIMIT:-120}

dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The clean walk first: it brings the build tree's demo device up to date.
"$walk" --no-drive --out "$dir/clean" >"$dir/clean.log" 2>&1 || {
  echo "the clean walk failed:"; tail -20 "$dir/clean.log"; exit 1; }
if command -v flock >/dev/null; then
  flock -s "$cache/demo-root.lock" cp -a "$cache/demo-root" "$dir/demo"
else
  cp -a "$cache/demo-root" "$dir/demo"
fi

# One case: FOLDER FILE KIND SCREEN EXPECT (pass: exit 0; end: exit 0 or 1).
run_case() {
  local folder=$1 file=$2 kind=$3 screen=$4 expect=$5
  local name="$folder-$file-$kind-$screen"
  local root="$dir/$name" target
  cp -a "$dir/demo" "$root"
  if [ "$folder" = Root ]; then
    target="$root/$file"
  else
    target=$(find "$root" -type f -name "$file" -path "*/$folder/*" | head -1)
  fi
  [ -n "$target" ] || { echo "FAIL $name: no $folder/$file"; return 1; }
  case $kind in
    zero)    sed -i -E 's/^(cx|cy)=[^\r]*/\1=0/' "$target" ;;
    minus50) sed -i -E 's/^(cx|cy)=[^\r]*/\1=-50/' "$target" ;;
    text)    sed -i -E 's/^(x|y|cx|cy)=[^\r]*/\1=abc/' "$target" ;;
    hex)     sed -i -E 's/^(x|y|cx|cy)=[^\r]*/\1=0x7fffffff/' "$target" ;;
    minus1000) sed -i -E 's/^(x|y|cx|cy)=[^\r]*/\1=-1000/' "$target" ;;
    xyminus1000) sed -i -E 's/^(x|y)=[^\r]*/\1=-1000/' "$target" ;;
    design100) sed -i -E 's/^(x|y)=[^\r]*/\1=100/' "$target" ;;
    off)     sed -i -E 's/^(x|y)=[^\r]*/\1=5000/' "$target" ;;
    nocy)    sed -i -E '/^(y|cy)=/d' "$target" ;;
    cut)     head -c $(($(stat -c %s "$target") / 2)) "$target" >"$target.cut"; mv "$target.cut" "$target" ;;
    8000)    sed -i -E 's/^(cx|cy)=[^\r]*/\1=8000/' "$target" ;;
    largest) sed -i -E 's/^(cx|cy)=[^\r]*/\1=2147483647/' "$target" ;;
    random10m) head -c 10485760 /dev/urandom >"$target" ;;
    # The skin: its file empty, one bitmap gone and one random bytes.
    skinempty) : >"$target"; rm "${target%/*}/main.bmp"; head -c 3000 /dev/urandom >"${target%/*}/other.bmp" ;;
    # Every colour black, the landscape bitmaps gone or cut, no portrait
    # other bitmap to fall back to.
    skinblack)
      sed -i -E 's/^([A-Za-z]+(Text|Surface|Border)[A-Za-z]*)=[^\r]*/\1=000000/' "$target"
      rm "${target%/*}/mainlandscape.bmp" "${target%/*}/other.bmp"
      head -c 500 "${target%/*}/otherlandscape.bmp" >"$target.cut"; mv "$target.cut" "${target%/*}/otherlandscape.bmp" ;;
    random4k) head -c 4096 /dev/urandom >"$target" ;;
    pad1m)   while [ "$(stat -c %s "$target")" -lt 1048400 ]; do
               printf '; padding padding padding padding padding padding padding\r\n%.0s' $(seq 1000) >>"$target"
             done
             head -c 1048498 "$target" >"$target.pad"; printf '\r\n' >>"$target.pad"; mv "$target.pad" "$target" ;;
  esac
  local args=(--no-drive --device "$root" --out "$root-out")
  [ "$screen" = 240x320 ] || args+=(--screen "$screen")
  local status=0
  timeout "$limit" "$walk" "${args[@]}" >"$root.log" 2>&1 || status=$?
  rm -rf "$root" "$root-out"
  if [ "$status" = 124 ] || [ "$status" = 137 ]; then
    echo "FAIL $name: the walk did not end within ${limit} s; last steps:"; grep '^walk:' "$root.log" | tail -3
    return 1
  fi
  if [ "$status" != 0 ] && { [ "$expect" = pass ] || [ "$status" != 1 ]; }; then
    echo "FAIL $name: exit $status"; grep -E '^(walk:|FAIL)' "$root.log" | tail -5
    return 1
  fi
  echo "ok $name (exit $status)"
  rm -f "$root.log"
}
export -f run_case
export dir walk limit

{
  for screen in 240x320 320x240; do
    folder=Layout
    [ "$screen" = 240x320 ] || folder=LayoutLandscape
    for kind in zero minus50 text hex minus1000 off nocy cut 8000 largest; do
      echo "$folder EditPopupLt.ini $kind $screen pass"
    done
    for kind in zero text largest; do
      echo "$folder SimplePopupLt.ini $kind $screen end"
    done
    for file in mainmenult.ini mapviewlt.ini targetviewlt.ini adressviewlt.ini routeoptionsviewlt.ini; do
      for kind in 8000 largest; do
        echo "$folder $file $kind $screen end"
      done
    done
    echo "$folder mainmenult.ini random10m $screen end"
  done
  for file in targetviewlt.ini adressviewlt.ini routeoptionsviewlt.ini; do
    echo "Layout $file xyminus1000 240x320 end"
  done
  echo "Layout resolutionlt.ini design100 240x320 end"
  echo "Default Default.ini skinempty 240x320 pass"
  echo "Default Default.ini skinblack 320x240 pass"
  echo "Pathvane4 spgps.ini random10m 240x320 pass"
  # A registry that cannot be read, an ini file at the readers' bound. (The
  # walk copies its device, which a FIFO does not survive: the FIFOs in
  # place of the registry or a font are tests/programs/damagedfiles_test.cpp.)
  echo "Root registry.reg random4k 240x320 pass"
  echo "Pathvane4 NavLib.ini pad1m 240x320 pass"
} | xargs -P 3 -L 1 bash -c 'run_case "$@"' _ >"$dir/results" || true

cat "$dir/results"
! grep -q '^FAIL' "$dir/results"
