// Writes a composed description as a data folder through the format writers
// of the fixtures (the file layout of docs/mapgen.md).
#pragma once

#include "tools/mapgen/compose.h"
#include "tools/mapgen/model.h"

#include <filesystem>
#include <string>

namespace mapgen {

struct WriteCounts {
    std::size_t crossings[2] = { 0, 0 };
    std::size_t links[2] = { 0, 0 };
    bool upperLevel = false;
};

// Writes the folders maps, kwa, db and tmc below `root` (an existing empty
// host folder); `container` puts the files a container may hold into one per
// folder. False with the failure otherwise.
bool writeDataFolder(const Description& description, Composed& composed, const std::filesystem::path& root,
    bool container, WriteCounts& counts, Failure& failure);

} // namespace mapgen
