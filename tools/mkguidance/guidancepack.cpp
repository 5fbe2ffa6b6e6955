#include "tools/mkguidance/guidancepack.h"

#include "testsupport/platform/sfswriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace mkguidance {
namespace {

const char* const kFiles[] = { "General.properties", "SOA.csv", "SpokenDistances.csv", "RouteNumbers.csv",
    "SOD.csv", "DecisionTables.csv", "ConfigFiles/encode.properties" };

bool readFile(const std::string& path, std::string& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream s;
    s << in.rdbuf();
    bytes = s.str();
    return !in.bad();
}

} // namespace

bool packGuidance(const std::string& dataDir, const std::string& outDir, std::vector<PackedContainer>& out,
    std::string& error)
{
    struct Variant {
        const char* name;
        const char* overlay;
    };
    const Variant variants[]
        = { { "ADVISOR.SFS", nullptr }, { "ADVISOR_FSE.SFS", "fse" }, { "ADVISOR_FOOT.SFS", "foot" } };
    out.clear();
    for (const Variant& v : variants) {
        testsupport::SfsWriter writer;
        std::size_t bytes = 0;
        for (const char* file : kFiles) {
            const std::string basePath = dataDir + "/config/" + file;
            std::string content;
            if (!readFile(basePath, content)) {
                error = basePath + ": cannot read";
                return false;
            }
            if (v.overlay) {
                const std::string overlayPath = dataDir + "/" + v.overlay + "/" + file;
                std::error_code ec;
                if (std::filesystem::exists(overlayPath, ec)) {
                    std::string overlay;
                    if (!readFile(overlayPath, overlay)) {
                        error = overlayPath + ": cannot read";
                        return false;
                    }
                    content = overlay + content;
                }
            }
            bytes += content.size();
            writer.add(file, content);
        }
        const std::string target = outDir + "/" + v.name;
        const std::string temporary = target + ".tmp";
        if (!writer.write(temporary)) {
            std::remove(temporary.c_str());
            error = temporary + ": cannot write";
            return false;
        }
        if (std::rename(temporary.c_str(), target.c_str()) != 0) {
            std::remove(temporary.c_str());
            error = target + ": cannot rename into place";
            return false;
        }
        std::error_code ec;
        const auto size = std::filesystem::file_size(target, ec);
        out.push_back({ v.name, writer.size(), ec ? bytes : static_cast<std::size_t>(size) });
    }
    return true;
}

} // namespace mkguidance
