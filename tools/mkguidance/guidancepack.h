// The guidance containers of the device: the authored configuration of
// data/guidance packed into "ADVISOR.SFS" and its beep ("_FSE") and walking
// ("_FOOT") variants. A variant is the base files with the rows of its
// overlay folder placed first, so that the overlay's rows win.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace mkguidance {

struct PackedContainer {
    std::string name; // "ADVISOR.SFS", "ADVISOR_FSE.SFS", "ADVISOR_FOOT.SFS"
    std::size_t files = 0;
    std::size_t bytes = 0;
};

// One file of a configuration: the base file of `dataDir`/config with the
// overlay's file (when `overlay` is not empty and it has one) placed first.
bool mergedConfigFile(const std::string& dataDir, const std::string& overlay, const std::string& file,
    std::string& content, std::string& error);

struct BuiltContainer {
    std::string name;
    std::string overlay; // "", "fse" or "foot"
    std::size_t files = 0;
    std::string bytes;
};

// The three containers of `dataDir` in memory. False with `error` set.
bool buildGuidance(const std::string& dataDir, std::vector<BuiltContainer>& out, std::string& error);

// Writes the three containers of `dataDir` (config/, fse/, foot/) into
// `outDir`, each through a temporary file and a rename. False with `error`
// set ("what: why") when `outDir` is no folder, a file cannot be read or a
// container not written.
bool packGuidance(const std::string& dataDir, const std::string& outDir, std::vector<PackedContainer>& out,
    std::string& error);

} // namespace mkguidance
