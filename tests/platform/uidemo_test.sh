#!/usr/bin/env bash
# The framework demo end to end: the scripted run under the virtual clock
# writes the two views and the clock after three seconds, names the files
# and exits 0; the views differ, and the clock moved on.
set -euo pipefail
uidemo=$1 probe=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$uidemo" --backend headless --screenshots "$dir" >"$dir/out.txt"
expected="$dir/view1.png
$dir/view2.png
$dir/clock.png"
if [ "$(cat "$dir/out.txt")" != "$expected" ]; then
  echo "unexpected output:"; cat "$dir/out.txt"; exit 1
fi
for f in view1 view2 clock; do
  [ "$("$probe" "$dir/$f.png")" = "240x320" ] || { echo "$f.png is not a 240x320 PNG"; exit 1; }
done
cmp -s "$dir/view1.png" "$dir/view2.png" && { echo "switching views changed nothing"; exit 1; }
cmp -s "$dir/view1.png" "$dir/clock.png" && { echo "the clock did not move"; exit 1; }
if "$uidemo" --bogus 2>/dev/null; then echo "unknown option accepted"; exit 1; fi
echo ok
