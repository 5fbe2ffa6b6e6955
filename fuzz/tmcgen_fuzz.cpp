// The traffic table generator's description reader: the input is a table
// description. One that reads is written out as a table set (plain files, or
// containers for an input of odd length), then removed.
#include "fuzz/fuzzroot.h"

#include "tools/tmcgen/generator.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    const std::filesystem::path out = fuzz::hostPath(u"\\tmcgen\\out");
    std::error_code ignored;
    std::filesystem::remove_all(out, ignored);
    tmcgen::Options options;
    options.sfs = size % 2 == 1;
    const tmcgen::Result result = tmcgen::generateFromText(
        std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.tmcgen", out, options);
    if (result.ok && result.files.empty())
        std::abort(); // a written set always holds files
    if (result.ok)
        fuzz::reachedOpen();
    std::filesystem::remove_all(out, ignored);
    return 0;
}
