#!/usr/bin/env bash
# The point-of-interest screens' layout files in both shipped layout folders
# pass layoutcheck without findings and hold every label and button of their
# screen; both language tables have the screens' texts.
# Arguments: LAYOUTCHECK SOURCE_DIR
set -u
layoutcheck=$1
device=$2/data/device
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

declare -A keys=(
  [PoiMainViewlt.ini]="poi nearest national other"
  [PoiNationalViewlt.ini]="stCategory stPoi btnPoiSelect btnCategory btnShowMap btnSave btnStartNavi"
  [PoiNearestViewlt.ini]="stRadius stCategory stPoi btnRadius btnCategory btnSubCategory btnPoiSelect btnShowMap btnSave btnStartNavi"
  [PoiOtherViewlt.ini]="stCity stCategory stPoi btnCity btnCategory btnSubCategory btnPoiSelect btnShowMap btnSave btnStartNavi"
)
for folder in Layout LayoutLandscape; do
  mkdir "$tmp/$folder"
  cp "$device/$folder/resolutionlt.ini" "$device/$folder/DefaultLt.ini" "$tmp/$folder/"
  for file in "${!keys[@]}"; do
    cp "$device/$folder/$file" "$tmp/$folder/" || fail "$folder: no $file"
  done
  if ! "$layoutcheck" "$tmp/$folder" >"$tmp/$folder.out" 2>"$tmp/$folder.err"; then
    fail "$folder: layoutcheck: $(cat "$tmp/$folder.err")"
  fi
  [ -s "$tmp/$folder.err" ] && fail "$folder: findings: $(cat "$tmp/$folder.err")"
  for file in "${!keys[@]}"; do
    for section in ${keys[$file]}; do
      grep -q "^$file	$section	[0-9]" "$tmp/$folder.out" || fail "$folder/$file: no placed section $section"
    done
  done
done

for table in langENG.lng langGER.lng; do
  for id in 11 16 24 25 26 27 28 253 260; do
    grep -q "^$id	." "$device/$table" || fail "$table: no string $id"
  done
done
exit $failed
