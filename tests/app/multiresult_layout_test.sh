#!/usr/bin/env bash
# The candidate list's layout file in both shipped layout folders passes
# layoutcheck (which reads only "*lt.ini" files, so it is checked under such a
# name beside the folder's design size) and holds every section of the simple
# popup; each language table has the list's two titles with one text each.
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
  cp "$device/$folder/resolutionlt.ini" "$tmp/$folder/"
  cp "$device/$folder/MultiResultPopup.ini" "$tmp/$folder/multiresultpopuplt.ini" || fail "$folder: no MultiResultPopup.ini"
  if ! "$layoutcheck" "$tmp/$folder" >"$tmp/$folder.out" 2>"$tmp/$folder.err"; then
    fail "$folder: layoutcheck: $(cat "$tmp/$folder.err")"
  fi
  [ -s "$tmp/$folder.err" ] && fail "$folder: findings: $(cat "$tmp/$folder.err")"
  for section in title back listbox listboxitem listboxcenteritem listboxbutton okbutton; do
    grep -q "^multiresultpopuplt.ini	$section	" "$tmp/$folder.out" || fail "$folder: no section $section"
  done
done

for table in langENG.lng langGER.lng; do
  for id in 114 115 258 259; do
    grep -q "^$id	." "$device/$table" || fail "$table: no string $id"
  done
  for id in 258 259; do
    text=$(grep "^$id	" "$device/$table" | cut -f2-)
    conversions=$(printf '%s' "$text" | grep -o '%.' | grep -vc '%%')
    [ "$conversions" = 1 ] || fail "$table: string $id has $conversions conversions"
    printf '%s' "$text" | grep -q '%s' || fail "$table: string $id has no %s"
  done
done

[ "$failed" = 0 ] && echo "multiresult layout and texts: ok"
exit "$failed"
