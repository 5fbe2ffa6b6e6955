// The navigation program's entry: what its `main` runs, and what an
// in-process test runs to start exactly what a user starts.
#pragma once

#include "app/trekkoapp.h"

// Makes a CTrekkoApp for this run with `wiring`, sets the program's defaults
// (the program file "\Programme\Quorvel\Pathvane4\Trekko.exe" unless
// --program names another; the host window's close button posts 0x403 to
// the main frame, as the main menu's Quit does) and runs the framework's
// start sequence (AfxRunMain) with the command line; the exit status. The
// close action is put back as it was before the return.
int trekkoMain(int argc, char** argv, TrekkoWiring wiring);
