#include "tools/mapgen/generator.h"

namespace mapgen {

Result generateFromFile(
    const std::filesystem::path& description, const std::filesystem::path& outDir, const Options& options)
{
    (void)outDir;
    (void)options;
    Result result;
    result.error = description.string() + ": not built yet";
    return result;
}

Result generateFromText(std::string_view text, std::string_view descriptionName,
    const std::filesystem::path& outDir, const Options& options)
{
    (void)text;
    (void)outDir;
    (void)options;
    Result result;
    result.error = std::string(descriptionName) + ": not built yet";
    return result;
}

} // namespace mapgen
