#!/usr/bin/env bash
# The platform demo end to end: the scripted run under the virtual clock
# writes the two views, the dialog before and after input and the clock after
# three seconds, names the files and exits 0; each stage changed the screen.
# With a second argument "sdl" the same script runs under the sdl backend
# (the test sets SDL's dummy drivers), and a video driver that does not exist
# must fail at start with a message.
set -euo pipefail
uidemo=$1 probe=$2 backend=${3:-headless}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$uidemo" --backend "$backend" --screenshots "$dir" >"$dir/out.txt"
names="view1 view2 dialog1 dialog2 clock"
expected=$(for f in $names; do echo "$dir/$f.png"; done)
if [ "$(cat "$dir/out.txt")" != "$expected" ]; then
  echo "unexpected output:"; cat "$dir/out.txt"; exit 1
fi
for f in $names; do
  [ "$("$probe" "$dir/$f.png")" = "240x320" ] || { echo "$f.png is not a 240x320 PNG"; exit 1; }
done
cmp -s "$dir/view1.png" "$dir/view2.png" && { echo "switching views changed nothing"; exit 1; }
cmp -s "$dir/view1.png" "$dir/dialog1.png" && { echo "the dialog did not show"; exit 1; }
cmp -s "$dir/dialog1.png" "$dir/dialog2.png" && { echo "the input changed nothing"; exit 1; }
cmp -s "$dir/view1.png" "$dir/clock.png" && { echo "the clock did not move"; exit 1; }
if "$uidemo" --bogus 2>/dev/null; then echo "unknown option accepted"; exit 1; fi
if [ "$backend" = sdl ]; then
  if SDL_VIDEODRIVER=none-such "$uidemo" --backend sdl 2>"$dir/err.txt"; then
    echo "started without a display"; exit 1
  fi
  grep -q "no display" "$dir/err.txt" || { echo "no clear message:"; cat "$dir/err.txt"; exit 1; }
fi
echo ok
