#!/usr/bin/env bash
# The platform demo end to end: on every screen size the scripted run under
# the virtual clock writes the two views, the dialog before and after input
# and the clock after three seconds, names the files and exits 0; each stage
# changed the screen. The command of docs/tools.md runs as written (a relative
# folder), a folder may hold a blank, and the usage errors are one line that
# names the option. With a second argument "sdl" the same script runs under
# the sdl backend (the test sets SDL's dummy drivers), and a video driver
# that does not exist must fail at start with one line.
set -euo pipefail
uidemo=$1 probe=$2 backend=${3:-headless}
top=$(cd "$(dirname "$0")/../.." && pwd)
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# run_script SIZE FOLDER [ARGS...]: the script on one screen size, its output
# and its PNGs checked.
run_script() {
  local size=$1 shots=$2
  shift 2
  "$uidemo" --backend "$backend" --screen "$size" "$@" >"$dir/out.txt" \
    || { echo "$size: exit $?"; exit 1; }
  local names="view1 view2 dialog1 dialog2 clock" expected f
  expected=$(for f in $names; do echo "$shots/$f.png"; done)
  if [ "$(cat "$dir/out.txt")" != "$expected" ]; then
    echo "$size: unexpected output:"; cat "$dir/out.txt"; exit 1
  fi
  for f in $names; do
    [ "$("$probe" "$shots/$f.png")" = "$size" ] || { echo "$size: $f.png is not a $size PNG"; exit 1; }
  done
  cmp -s "$shots/view1.png" "$shots/view2.png" && { echo "$size: switching views changed nothing"; exit 1; }
  cmp -s "$shots/view1.png" "$shots/dialog1.png" && { echo "$size: the dialog did not show"; exit 1; }
  cmp -s "$shots/dialog1.png" "$shots/dialog2.png" && { echo "$size: the input changed nothing"; exit 1; }
  cmp -s "$shots/view1.png" "$shots/clock.png" && { echo "$size: the clock did not move"; exit 1; }
  return 0
}

for size in 240x320 320x240 480x640; do
  mkdir -p "$dir/$size"
  run_script "$size" "$dir/$size" --screenshots "$dir/$size"
done

# A folder with a blank, passed as one argument.
mkdir -p "$dir/my shots"
run_script 240x320 "$dir/my shots" --screenshots "$dir/my shots"

if [ "$backend" = headless ]; then
  # The command of docs/tools.md as written, from a top folder of its own, with the
  # relative folder it names; and "." likewise.
  readme=$(grep -m1 '^build/release/tools/uidemo --backend headless --screenshots ' "$top/docs/tools.md" | sed 's/ *#.*//')
  [ -n "$readme" ] || { echo "docs/tools.md has no headless uidemo command"; exit 1; }
  mkdir -p "$dir/tree/build/try"
  command=${readme#build/release/tools/uidemo }
  # shellcheck disable=SC2086 # the words of docs/tools.md, split as a shell splits them
  (cd "$dir/tree" && "$uidemo" $command >"$dir/out.txt") || { echo "the command of docs/tools.md failed: $readme"; exit 1; }
  [ "$(head -1 "$dir/out.txt")" = "build/try/view1.png" ] && [ -s "$dir/tree/build/try/clock.png" ] \
    || { echo "the command of docs/tools.md wrote no pictures:"; cat "$dir/out.txt"; exit 1; }
  (cd "$dir/tree/build/try" && "$uidemo" --screenshots . >/dev/null) || { echo "--screenshots . failed"; exit 1; }

  # --help: the usage and a description on stdout, nothing on stderr, exit 0.
  "$uidemo" --help >"$dir/help.txt" 2>"$dir/help.err" || { echo "--help: exit $?"; exit 1; }
  grep -q '^usage: uidemo' "$dir/help.txt" && [ "$(wc -l <"$dir/help.txt")" -ge 2 ] && [ ! -s "$dir/help.err" ] \
    || { echo "--help: no usage and description on stdout, or output on stderr"; exit 1; }

  # Usage errors: exit 2, nothing on stdout, a first line on stderr that
  # names the fault, then at most the usage; never a hang.
  while IFS='|' read -r args expected; do
    status=0
    # shellcheck disable=SC2086 # each case's words
    timeout 60 "$uidemo" $args >"$dir/out.txt" 2>"$dir/err.txt" || status=$?
    first=$(head -1 "$dir/err.txt")
    if [ "$status" -ne 2 ] || [ -s "$dir/out.txt" ] || [ "$first" != "$expected" ] \
      || [ "$(grep -vc '^usage: ' "$dir/err.txt")" -ne 1 ]; then
      echo "uidemo $args: exit $status, stderr:"; cat "$dir/err.txt"; echo "expected: $expected"; exit 1
    fi
  done <<'EOF'
|uidemo: the headless backend needs --screenshots DIR (or use --backend sdl)
--bogus|uidemo: --bogus: unknown argument
--screenshots /tmp doc.txt|uidemo: doc.txt: unknown argument
--screenshots|uidemo: --screenshots: the folder is missing
--screen 100x100|uidemo: --screen: 100x100 is not a screen size (240x320, 320x240 or 480x640)
--screen=320|uidemo: --screen: 320 is not a screen size (240x320, 320x240 or 480x640)
--zoom 12 --screenshots /tmp|uidemo: --zoom: 12 is not a zoom factor (1 to 8)
--backend vga|uidemo: --backend: vga is not a backend (headless or sdl)
--root|uidemo: --root: a value is missing
EOF
  status=0
  TREKKO_SCREEN=1x1 "$uidemo" --screenshots "$dir" >/dev/null 2>"$dir/err.txt" || status=$?
  [ "$status" -eq 2 ] && [ "$(cat "$dir/err.txt")" = "uidemo: TREKKO_SCREEN: 1x1 is not a screen size (240x320, 320x240 or 480x640)" ] \
    || { echo "TREKKO_SCREEN=1x1: exit $status:"; cat "$dir/err.txt"; exit 1; }

  # A screenshot that cannot be written is the one failure that exits 1.
  status=0
  "$uidemo" --screenshots "$dir/no/such/folder" >/dev/null 2>"$dir/err.txt" || status=$?
  [ "$status" -eq 1 ] && [ "$(cat "$dir/err.txt")" = "uidemo: $dir/no/such/folder/view1.png: cannot be written" ] \
    || { echo "unwritable folder: exit $status:"; cat "$dir/err.txt"; exit 1; }
fi

if [ "$backend" = sdl ]; then
  status=0
  SDL_VIDEODRIVER=none-such "$uidemo" --backend sdl >/dev/null 2>"$dir/err.txt" || status=$?
  [ "$status" -eq 2 ] || { echo "started without a display (exit $status)"; exit 1; }
  [ "$(wc -l <"$dir/err.txt")" -eq 1 ] && grep -q "^uidemo: cannot start the user interface: no display" "$dir/err.txt" \
    || { echo "no one-line message:"; cat "$dir/err.txt"; exit 1; }
fi
echo ok
