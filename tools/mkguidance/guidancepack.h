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

// Writes the three containers of `dataDir` (config/, fse/, foot/) into
// `outDir`, each through a temporary file and a rename. False with `error`
// set ("what: why") when a file cannot be read or a container not written.
bool packGuidance(const std::string& dataDir, const std::string& outDir, std::vector<PackedContainer>& out,
    std::string& error);

} // namespace mkguidance
