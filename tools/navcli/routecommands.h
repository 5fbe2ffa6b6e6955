// navcli route | drive: a route calculated by the navigation core from a
// position to an address, and a drive along it (routing's simulated drive,
// or a GPS log replayed by the GPS manager), watched frame by frame when
// asked.
#pragma once

#include "foundation/geometry.h"

#include <cstdint>
#include <functional>

class IMapControl;
class IRouteManager;

namespace navcli {

// One frame of a drive: the core's map control, following the drive in its
// headless window, once the work of the position it shows is done.
struct DriveFrame {
    IMapControl& map;
    IRouteManager& route;
    std::uint64_t ms; // the drive's time
    FloatPoint at; // the last matched fix
    double metresLeft; // to the destination, as the crow flies
    bool guidance; // routing navigates
    bool reached; // the destination has been reached
};
// Called on the user-interface thread for every frame taken.
using DriveFrameHook = std::function<void(const DriveFrame&)>;

// True when the command line's command word is route or drive.
bool isRouteCommand(int argc, char** argv);
// The tool's exit status. With a hook, drive takes its frames as --frames
// does (written only with --frames DIR) and hands each to the hook.
int runRouteCommand(int argc, char** argv, const DriveFrameHook& hook = {});

} // namespace navcli
