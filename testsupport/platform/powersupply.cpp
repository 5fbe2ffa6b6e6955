/*
 * Lays out supply folders as plain files: writeMainsAndBattery() clears the root, then has
 * writePowerSupply() fill one folder per supply.
 */
#include "testsupport/platform/powersupply.h"

#include <filesystem>
#include <fstream>

namespace testsupport {

void writePowerSupply(const std::string& folder, const std::string& name,
    const std::vector<std::pair<std::string, std::string>>& files)
{
    const std::filesystem::path dir = std::filesystem::path(folder) / name;
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    // Each temporary stream closes at the end of its statement, so the text is on file before the
    // next one starts.
    for (const auto& [file, text] : files)
        std::ofstream(dir / file, std::ios::binary | std::ios::trunc) << text << '\n';
}

void writeMainsAndBattery(const std::string& folder, bool online, int capacity, const std::string& status)
{
    std::error_code error;
    // Removes supplies and values left by an earlier call, which a plain rewrite would keep.
    std::filesystem::remove_all(folder, error);
    writePowerSupply(folder, "AC", { { "type", "Mains" }, { "online", online ? "1" : "0" } });
    writePowerSupply(folder, "BAT0",
        { { "type", "Battery" }, { "present", "1" }, { "capacity", std::to_string(capacity) },
            { "status", status }, { "scope", "System" } });
}

} // namespace testsupport
