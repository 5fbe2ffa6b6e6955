// The sample map set generator: composes the format writers of the fixtures
// into one consistent data folder (map, dataset tables, road network) from a
// small text description (docs/mapgen.md).
#pragma once

#include "testsupport/roadnet/roadgraph.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mapgen {

struct Options {
    bool sfs = false; // files that may come from a container go into one per folder
    bool graph = false; // hand out the level-0 graph in Result::graph
};

struct FileLine {
    std::string relativePath; // relative to the output folder, '/' separators
    std::uint64_t size = 0;
};

struct Result {
    bool ok = false;
    std::string error; // "DESCRIPTION:LINE: message" (or "DESCRIPTION: message" without a line)
    // The description was refused or the output folder is not empty; false
    // for what could not be read or written.
    bool refused = false;
    // The errno of the write that failed (EFBIG under a file size limit,
    // ENOSPC on a full card), which `error` ends with; 0 when none did.
    int writeError = 0;
    std::vector<FileLine> files; // in the order written / printed
    std::string summary; // the summary line the command prints
    testsupport::RoadGraph graph; // the level-0 graph as written, when Options::graph asks for it
};

// The default style description (data/styles/default.txt), built in.
std::string_view defaultStyleText();

// The style description a map description names (its `style` statement,
// resolved against the description's folder), or an empty path when it names
// none or cannot be read.
std::filesystem::path styleDescriptionOf(const std::filesystem::path& description);

// Generates from a description file into outDir (must not exist or be empty);
// writes into a temporary sibling folder and renames it at the end, so a
// failure leaves nothing behind.
[[nodiscard]] Result generateFromFile(
    const std::filesystem::path& description, const std::filesystem::path& outDir, const Options& options);

// The same from text in memory; descriptionName stands in error messages.
[[nodiscard]] Result generateFromText(std::string_view text, std::string_view descriptionName,
    const std::filesystem::path& outDir, const Options& options);

// A grid town (`mapgen --grid`): one street per row and per column through
// all grid points; grid point (r, c) lies at origin + (c × dlon, r × dlat).
// Rows and columns whose index is a multiple of tierK × tierM are motorways,
// the other multiples of tierK secondary roads, the rest residential; a
// residential row or column whose index is a multiple of onewayEvery is
// one-way, alternately along and against increasing index.
struct GridShape {
    std::uint32_t rows = 0;
    std::uint32_t columns = 0;
    std::int32_t dlon = 0; // 1e-5 degree
    std::int32_t dlat = 0;
    std::int32_t originX = 1100000; // 11.00000
    std::int32_t originY = 5000000; // 50.00000
    std::uint32_t tierK = 4;
    std::uint32_t tierM = 4;
    std::uint32_t onewayEvery = 0; // 0: no one-way streets
};

// The most rows or columns a grid may have.
constexpr std::uint32_t kMaxGridLines = 1000;

// Why arguments were refused: words missing, unknown or repeated (a usage
// error), or values that make no grid.
enum class GridFault { None, Usage, Value };

struct GridCommand {
    GridShape shape;
    std::string outDir;
    Options options;
};

// Reads `--grid ROWS COLS DLON DLAT [--origin LON LAT] [--tiers K M]
// [--oneway-every N] [--sfs] OUTDIR` (the words after the program's name).
// On a fault, its kind and a message ("DLON 0: a spacing must be above 0").
[[nodiscard]] GridFault parseGridCommand(
    const std::vector<std::string>& args, GridCommand& command, std::string& message);

// The description of the grid town (dataset "grid").
std::string gridDescription(const GridShape& shape);

// Writes the grid's description into outDir/grid.txt and generates the data
// folder from it as generateFromText does; grid.txt is one of the files.
[[nodiscard]] Result generateGrid(
    const GridShape& shape, const std::filesystem::path& outDir, const Options& options);

} // namespace mapgen
