// The sample map set generator: composes the format writers of the fixtures
// into one consistent data folder (map, dataset tables, road network) from a
// small text description (docs/mapgen.md).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mapgen {

struct Options {
    bool sfs = false; // files that may come from a container go into one per folder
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
    std::vector<FileLine> files; // in the order written / printed
    std::string summary; // the summary line the command prints
};

// Generates from a description file into outDir (must not exist or be empty);
// writes into a temporary sibling folder and renames it at the end, so a
// failure leaves nothing behind.
[[nodiscard]] Result generateFromFile(
    const std::filesystem::path& description, const std::filesystem::path& outDir, const Options& options);

// The same from text in memory; descriptionName stands in error messages.
[[nodiscard]] Result generateFromText(std::string_view text, std::string_view descriptionName,
    const std::filesystem::path& outDir, const Options& options);

} // namespace mapgen
