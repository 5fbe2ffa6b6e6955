/*
 * Merges configuration files and packs them into containers, in memory first and then on disk.
 * packGuidance calls buildGuidance, which passes each name of one fixed list through
 * mergedConfigFile for each variant and gives the results to an SfsWriter. All containers are
 * built before the first target is replaced, so an unreadable source leaves the old ones as they
 * were.
 */
#include "tools/mkguidance/guidancepack.h"

#include "platform/files/atomicfile.h"
#include "testsupport/platform/sfswriter.h"
#include "tools/common/hostfile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

namespace mkguidance {
namespace {

// Paths below config/ and the overlay folder alike, and also the entry names in the container.
// Each must exist in config/, or the build fails.
const char* const kFiles[] = { "General.properties", "SOA.csv", "SpokenDistances.csv", "RouteNumbers.csv",
    "SOD.csv", "DecisionTables.csv", "ConfigFiles/encode.properties" };

} // namespace

bool mergedConfigFile(const std::string& dataDir, const std::string& overlay, const std::string& file,
    std::string& content, std::string& error)
{
    const std::string basePath = dataDir + "/config/" + file;
    if (!tools::readHostFile(basePath, content)) {
        error = basePath + ": cannot read";
        return false;
    }
    if (overlay.empty())
        return true;
    const std::string overlayPath = dataDir + "/" + overlay + "/" + file;
    std::error_code ec;
    // An overlay holds just the files it changes; for the others the base content stands alone.
    if (!std::filesystem::exists(overlayPath, ec))
        return true;
    std::string rows;
    if (!tools::readHostFile(overlayPath, rows)) {
        error = overlayPath + ": cannot read";
        return false;
    }
    // Joined without a separator: an overlay file must end in a newline, or its last row runs into
    // the first base row.
    content = rows + content;
    return true;
}

bool buildGuidance(const std::string& dataDir, std::vector<BuiltContainer>& out, std::string& error)
{
    struct Variant {
        const char* name;
        const char* overlay;
    };
    const Variant variants[]
        = { { "ADVISOR.SFS", "" }, { "ADVISOR_FSE.SFS", "fse" }, { "ADVISOR_FOOT.SFS", "foot" } };
    // After a failure `out` holds the variants finished before it, so callers must look at the
    // result first.
    out.clear();
    for (const Variant& v : variants) {
        testsupport::SfsWriter writer;
        for (const char* file : kFiles) {
            std::string content;
            if (!mergedConfigFile(dataDir, v.overlay, file, content, error))
                return false;
            writer.add(file, content);
        }
        BuiltContainer built;
        built.name = v.name;
        built.overlay = v.overlay;
        built.files = writer.size();
        if (!writer.build(built.bytes)) {
            error = std::string(v.name) + ": cannot build the container";
            return false;
        }
        out.push_back(std::move(built));
    }
    return true;
}

bool packGuidance(const std::string& dataDir, const std::string& outDir, std::vector<PackedContainer>& out,
    std::string& error)
{
    std::error_code ec;
    if (!std::filesystem::is_directory(outDir, ec)) {
        error = outDir + (std::filesystem::exists(outDir, ec) ? ": not a folder" : ": no such folder");
        return false;
    }
    std::vector<BuiltContainer> built;
    if (!buildGuidance(dataDir, built, error))
        return false;
    out.clear();
    for (const BuiltContainer& c : built) {
        const std::string target = outDir + "/" + c.name;
        // The targets are replaced one by one. If the second fails, the first is already new and
        // listed in `out`, and the third is still the old one.
        if (!platform::replaceFileAtomically(target, c.bytes)) {
            error = target + ": cannot be written: " + std::strerror(errno);
            return false;
        }
        out.push_back({ c.name, c.files, c.bytes.size() });
    }
    return true;
}

} // namespace mkguidance
