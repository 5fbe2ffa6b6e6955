// navcli route | drive: a route calculated by the navigation core from a
// position to an address, and a simulated drive along it.
#pragma once

namespace navcli {

// True when the command line's command word is route or drive.
bool isRouteCommand(int argc, char** argv);
// The tool's exit status.
int runRouteCommand(int argc, char** argv);

} // namespace navcli
