#!/usr/bin/env bash
# The address view's layout file in both shipped layout folders passes
# layoutcheck without findings and holds every label and button of the view;
# both language tables have the view's texts.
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

for folder in Layout LayoutLandscape; do
  mkdir "$tmp/$folder"
  cp "$device/$folder/resolutionlt.ini" "$device/$folder/DefaultLt.ini" "$tmp/$folder/"
  cp "$device/$folder/adressviewlt.ini" "$tmp/$folder/" || fail "$folder: no adressviewlt.ini"
  if ! "$layoutcheck" "$tmp/$folder" >"$tmp/$folder.out" 2>"$tmp/$folder.err"; then
    fail "$folder: layoutcheck: $(cat "$tmp/$folder.err")"
  fi
  [ -s "$tmp/$folder.err" ] && fail "$folder: findings: $(cat "$tmp/$folder.err")"
  for section in citystatic streetstatic housenumberstatic crossingstatic city street housenumber crossing \
      startnavi showinmap save; do
    grep -q "^adressviewlt.ini	$section	" "$tmp/$folder.out" || fail "$folder: no section $section"
  done
done

for table in langENG.lng langGER.lng; do
  for id in 17 18 19 20 21 23 30 307 308; do
    grep -q "^$id	." "$device/$table" || fail "$table: no string $id"
  done
done
exit $failed
