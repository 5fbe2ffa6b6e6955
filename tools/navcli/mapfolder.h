// navcli's map: in the data-folder mode (--data DIR) the first map list of
// DIR/maps opened in a retrieval engine of its own, DIR's parent as the device
// root; in the device-root mode (--root DIR) the navigation core made over the
// production back end, on the data set of the root in use or the one
// --dataset names.
#pragma once

#include "mapdata/engine/retrievalengineimpl.h"
#include "navlib/inavlibcore.h"
#include "navlib/navlibbackend.h"

#include <filesystem>
#include <string>

namespace navcli {

struct MapFolder {
    MapFolder() = default;
    MapFolder(const MapFolder&) = delete;
    MapFolder& operator=(const MapFolder&) = delete;
    ~MapFolder();

    std::filesystem::path top; // the device root
    RetrievalEngine::RetrievalEngineHandle engine; // the data-folder mode's own engine
    zeb::RefCntPtr<INavLibCore, zeb::MTModel> core; // the device-root mode's core
    zeb::IntfPtr<RetrievalEngine::IRetrievalEngine> view; // the engine searched, in either mode
};

// Takes the device-root mode's options (--root DIR, --program PATH, --dataset
// NAME) out of argv. 0 when none was given or all were taken (rootMode() then
// says whether --root was), else the exit status after a message.
int takeRootOptions(int& argc, char** argv);
bool rootMode();

// Opens the map of the mode; on failure writes the one-line error and answers
// the tool's exit status (2: no usable folder or root, 1: the map list was
// refused, or no data set of that name), else 0. `data` is ignored in the
// device-root mode, where the core is made over `backend` (null: the
// production back end).
int openMapFolder(const char* data, MapFolder& out, const NavLibBackend* backend = nullptr);

// navcli --root DIR init --data DATADIR [--name NAME]: the data folder copied
// into "\Storage Card\NAME" of the root and named the data set in use.
int runInit(int argc, char** argv);

} // namespace navcli
