// Writes a composed description as a data folder through the format writers
// of the fixtures (the file layout of docs/mapgen.md).
#pragma once

#include "testsupport/roadnet/roadgraph.h"
#include "tools/mapgen/compose.h"
#include "tools/mapgen/model.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace mapgen {

struct WriteCounts {
    std::size_t levels = 1;
    std::size_t crossings[kMaxLevels] = {};
    std::size_t links[kMaxLevels] = {};
};

// The day and night style library files every map set carries beside its
// level list.
struct StyleFiles {
    std::string dayName; // NAME-day.rvs
    std::string nightName; // NAME-night.rvs
    std::string dayBytes;
    std::string nightBytes;
};

// The traffic sign names (data/styles/signs.txt), built in: one a line.
std::string_view signNamesText();

// Writes the folders maps, kwa, db and tmc below `root` (an existing empty
// host folder); `container` puts the files a container may hold into one per
// folder. With `graph` it receives the level-0 graph as written. False with
// the failure otherwise.
bool writeDataFolder(const Description& description, Composed& composed, const std::filesystem::path& root,
    bool container, const StyleFiles& styles, WriteCounts& counts, Failure& failure,
    testsupport::RoadGraph* graph = nullptr);

} // namespace mapgen
