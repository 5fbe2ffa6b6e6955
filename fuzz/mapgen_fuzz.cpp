// The map generator's description reader and the composition after it: the
// input is a map description. A description that reads and composes is
// written out as a data folder (plain files, or containers for an input of
// odd length), then removed.
#include "fuzz/fuzzroot.h"

#include "tools/mapgen/generator.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    const std::filesystem::path out = fuzz::hostPath(u"\\mapgen\\out");
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    mapgen::Options options;
    options.sfs = size % 2 == 1;
    const mapgen::Result result = mapgen::generateFromText(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.txt", out, options);
    if (result.ok && result.files.empty())
        std::abort(); // a generated folder always holds files
    if (result.ok)
        fuzz::reachedOpen();
    std::filesystem::remove_all(out, ignored);
    return 0;
}
