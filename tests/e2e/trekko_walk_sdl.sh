#!/usr/bin/env bash
# The walk with the sdl backend under a virtual X server, up to the map with
# the route: the window's picture read back and saved as sdl-map.png, which
# the walk checks against the screen. Software drawing and no sound device
# (Xvfb has neither GL nor sound); LeakSanitizer leaves alone what the X,
# D-Bus and SDL libraries keep until the process ends. Skipped (exit 77) only
# when xvfb-run is missing.
# Arguments: TREKKO_WALK SUPPRESSIONS WALK_OPTIONS...
set -euo pipefail
walk=$1 supp=$2
shift 2
command -v xvfb-run >/dev/null || { echo "no xvfb-run on the PATH: skipped"; exit 77; }
export SDL_RENDER_DRIVER=software SDL_FRAMEBUFFER_ACCELERATION=0 SDL_AUDIODRIVER=dummy
export LSAN_OPTIONS="suppressions=$supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
unset SDL_VIDEODRIVER
# xvfb-run -a takes the first free display from 99 up; two runs started at
# once (the test runs in parallel) can take the same one, and the second then
# talks to the first's server without its key. Each starts its search at a
# number of its own.
server=$((100 + $$ % 800))
exec xvfb-run -a -n "$server" -s "-screen 0 800x800x24" "$walk" "$@" --backend sdl --no-drive
