// The layout checker's reader: the input up to its first NUL byte is a
// "resolutionlt.ini", the rest a layout file checked against its design size
// with the first part's sections standing in for "DefaultLt.ini".
#include "fuzz/fuzzroot.h"

#include "tools/layoutcheck/layoutscan.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t nul = std::min(input.find('\0'), input.size());
    const std::string_view resolution = input.substr(0, nul);
    const std::string_view layout = input.substr(std::min(nul + 1, input.size()));

    std::vector<layoutcheck::Finding> findings;
    const layoutcheck::DesignSize design = layoutcheck::readDesignSize(resolution, findings);
    if (design.width <= 0 || design.height <= 0)
        std::abort(); // a design size is always positive
    const std::vector<layoutcheck::IniSection> defaults = layoutcheck::parseIni(resolution);
    std::vector<layoutcheck::SectionLine> lines;
    layoutcheck::checkLayoutFile(layout, design, defaults, lines, findings);
    if (lines.size() > layoutcheck::parseIni(layout).size())
        std::abort(); // one line per section at most
    if (!lines.empty())
        fuzz::reachedOpen();
    return 0;
}
