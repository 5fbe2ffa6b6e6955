#!/usr/bin/env bash
# The navigation program in a desktop window under a virtual X server: on a
# copy of the demo device, `trekko --backend sdl` opens one window titled
# with the program's title at 480 x 640 (the screen at zoom 2; looked at
# with xwininfo where x11-utils is installed, once the program has reported
# its start), ends by itself with --quit-when-started and status 0 once its
# start notice is drawn, reports its start and saves the device screen,
# which is the screen a headless run saves at the same point; no run writes
# to stderr. Every wait is for an outcome; its bound only catches a hang.
# LeakSanitizer leaves alone what the X, D-Bus and SDL
# libraries keep until the process ends (lsan-x11.supp). Skipped (exit 77)
# only when xvfb-run is missing.
# Arguments: TREKKO MKDEVICE DEVICE_CACHE PNGPROBE SUPPRESSIONS.
set -euo pipefail
trekko=$1 mkdevice=$2 cache=$3 probe=$4 supp=$5

if [ "${6:-}" = --inside ]; then
  # Inside the X server: the program, ending once its first screen is drawn.
  root=$7 shot=$8 out=$9
  status=0
  "$trekko" --root "$root" --backend sdl --quit-when-started --screenshot "$shot" --report-startup \
    >"$out" 2>"$out.err" || status=$?
  window=unseen
  if ((status == 0)) && command -v xwininfo >/dev/null; then
    # A second start, for a look at its window: the window stands once the
    # program reports its start (its first wait for input, the window shown),
    # and the program is closed as the window's close button does (SIGTERM
    # is SDL's quit event). The bound only catches a hang.
    "$trekko" --root "$root" --backend sdl --report-startup >"$out.look" 2>"$out.look.err" &
    pid=$!
    for _ in $(seq 2400); do
      grep -q '^startup ' "$out.look" 2>/dev/null && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
    grep -q '^startup ' "$out.look" 2>/dev/null && window=$(xwininfo -root -tree 2>/dev/null | grep -F '"Zelmar-Navigator"' || true)
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" || status=$?
    cat "$out.look.err" >>"$out.err"
  fi
  echo "window: $window" >>"$out"
  exit "$status"
fi

command -v xvfb-run >/dev/null || { echo "no xvfb-run on the PATH: skipped"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# The shared demo device of the build tree, brought up to date and copied
# under its lock, as the test programs do (testsupport/device/demodevice.h).
lock="$cache/demo-root.lock"
mkdir -p "$cache"
flock -x "$lock" "$mkdevice" "$cache/demo-root" --cache "$cache" --shared "$cache/demo-root.no-shared-data" \
  >/dev/null 2>"$dir/mkdevice.err" || { echo "FAIL: mkdevice: $(cat "$dir/mkdevice.err")" >&2; exit 1; }
flock -s "$lock" cp -a "$cache/demo-root" "$dir/root"

# Software drawing throughout (the backend's own choice too): without
# SDL_FRAMEBUFFER_ACCELERATION=0 SDL builds the window's framebuffer on the GL
# driver, whose module is unloaded before LeakSanitizer can name what it kept.
# No audio driver is named: the machine may have no sound device, and the
# program opens none before its first sound.
export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0
unset SDL_AUDIODRIVER
# The list of suppressions used would be stderr output of its own.
export LSAN_OPTIONS="suppressions=$supp:print_suppressions=0${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset SDL_VIDEODRIVER
status=0
# xvfb-run -a takes the first free display from 99 up; two runs started at
# once (the test runs in parallel) can take the same one, and the second then
# talks to the first's server without its key. Each starts its search at a
# number of its own.
server=$((100 + $$ % 800))
xvfb-run -a -n "$server" -s "-screen 0 800x800x24" bash "$0" "$trekko" "$mkdevice" "$cache" "$probe" "$supp" --inside \
  "$dir/root" "$dir/shot.png" "$dir/out.txt" 2>"$dir/err.txt" || status=$?
if ((status)); then
  echo "FAIL: trekko --backend sdl ended with $status" >&2
  tail -n 20 "$dir/err.txt" >&2
  exit 1
fi
grep -qE '^startup [0-9]+$' "$dir/out.txt" || { echo "FAIL: no startup line:" >&2; cat "$dir/out.txt" >&2; exit 1; }
# Nothing on stderr: no debug traces (only with TREKKO_DEBUG), nothing from
# the display's or the sound's libraries.
[ ! -s "$dir/out.txt.err" ] || { echo "FAIL: the window run wrote to stderr:" >&2; head -n 20 "$dir/out.txt.err" >&2; exit 1; }
if grep -q '^window: unseen$' "$dir/out.txt"; then
  echo "no xwininfo (x11-utils): the window's title and size are not looked at"
else
  grep -qE '^window: .*"Zelmar-Navigator".* 480x640\+' "$dir/out.txt" \
    || { echo "FAIL: no 480x640 window with the program's title:" >&2; cat "$dir/out.txt" >&2; exit 1; }
  [ "$(grep -c '"Zelmar-Navigator"' "$dir/out.txt")" = 1 ] \
    || { echo "FAIL: more than one window:" >&2; cat "$dir/out.txt" >&2; exit 1; }
fi
[ "$("$probe" "$dir/shot.png" | head -n 1)" = 240x320 ] || { echo "FAIL: no 240x320 screenshot" >&2; exit 1; }
# The window showed what a headless run shows once its start is done; that
# one, a later start on the root, starts as the first did.
"$trekko" --root "$dir/root" --backend headless --quit-when-started --screenshot "$dir/headless.png" \
  2>"$dir/headless.txt" || { echo "FAIL: the headless run ended with $?" >&2; tail -n 20 "$dir/headless.txt" >&2; exit 1; }
cmp -s "$dir/shot.png" "$dir/headless.png" || { echo "FAIL: the window's screen differs from the headless one" >&2; exit 1; }
[ ! -s "$dir/headless.txt" ] || { echo "FAIL: the headless run wrote to stderr:" >&2; head -n 20 "$dir/headless.txt" >&2; exit 1; }
echo "trekko under xvfb: $(grep "^startup" "$dir/out.txt"), exit 0"
