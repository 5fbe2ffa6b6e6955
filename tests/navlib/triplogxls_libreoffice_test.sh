#!/usr/bin/env bash
# An independent reader of the spreadsheet: the office suite's headless
# converter turns the demo trip log's spreadsheet into tab-separated UTF-8,
# which must hold the text file's cells (read in the device code page).
# Skipped (exit 77) when neither libreoffice nor soffice is on the PATH.
# Arguments: TRIPLOGXLS.
set -u
office=$(command -v libreoffice || command -v soffice) || {
  echo "no libreoffice or soffice on the PATH: skipped"
  exit 77
}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$1" --demo "$tmp/demo" >/dev/null 2>&1 || {
  echo "FAIL: triplogxls --demo" >&2
  exit 1
}
# A profile of its own, so a desktop session or a parallel run does not interfere.
HOME=$tmp timeout 300 "$office" -env:UserInstallation=file://"$tmp"/profile --headless \
  --convert-to 'csv:Text - txt - csv (StarCalc):9,34,76' --outdir "$tmp/out" "$tmp/demo/triplog.xls" \
  >/dev/null 2>&1
iconv -f CP1252 -t UTF-8 "$tmp/demo/triplog.xls.tmp" | tr -d '\r' >"$tmp/expected.txt"
if ! diff "$tmp/expected.txt" "$tmp/out/triplog.csv" >&2; then
  echo "FAIL: the converted cells differ from the text file" >&2
  exit 1
fi
