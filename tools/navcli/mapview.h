// navcli mapview: the map control rendered to a PNG.
#pragma once

#include "platform/kernel/handles.h"

namespace navcli {

// A visible top-level window of the headless screen for a map control of the
// given size, or null.
HWND makeFrame(int width, int height);
// Dispatches the messages waiting in this thread's queue.
void pumpMessages();
// Paints the whole window now.
void paintNow(HWND window);

// True when the command line's command word is mapview.
bool isMapViewCommand(int argc, char** argv);
// The tool's exit status.
int runMapView(int argc, char** argv);

} // namespace navcli
