// navcli mapview: the map control rendered to a PNG.
#pragma once

namespace navcli {

// True when the command line's command word is mapview.
bool isMapViewCommand(int argc, char** argv);
// The tool's exit status.
int runMapView(int argc, char** argv);

} // namespace navcli
