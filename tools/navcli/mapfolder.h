// navcli's data folder: the first map list of DIR/maps opened in a
// retrieval engine of its own, DIR's parent as the device root.
#pragma once

#include "mapdata/engine/retrievalengineimpl.h"

#include <filesystem>

namespace navcli {

struct MapFolder {
    std::filesystem::path top; // the device root
    RetrievalEngine::RetrievalEngineHandle engine;
};

// Opens the folder; on failure writes the one-line error and answers the
// tool's exit status (2: no usable folder, 1: the map list was refused), else 0.
int openMapFolder(const char* data, MapFolder& out);

} // namespace navcli
