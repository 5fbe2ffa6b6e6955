// The traffic table generator: writes the static TMC tables (locations,
// update-class names, event lists per language) and the location-to-element
// table from a small text description (docs/tmcgen.md), through the table
// writer of the traffic fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace tmcgen {

struct Options {
    bool sfs = false; // the tmc tables in "tmcstatic.SFS" and one "Events_<Lang>.SFS" per language
    std::string events; // a host path of an event list in the text form of EL.DAT, or empty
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
    std::vector<FileLine> files; // sorted by path
};

// Generates into outDir (must not exist or be empty) through a temporary
// sibling folder renamed at the end, so a failure leaves nothing behind. The
// same input gives the same bytes.
[[nodiscard]] Result generateFromFile(
    const std::filesystem::path& description, const std::filesystem::path& outDir, const Options& options);
[[nodiscard]] Result generateFromText(std::string_view text, const std::string& descriptionName,
    const std::filesystem::path& outDir, const Options& options);

} // namespace tmcgen
