// Compound files as cfbdump reads them: the input is the file; its directory
// is walked and every stream of the root storage read.
#include "fuzz/fuzzroot.h"

#include "testsupport/platform/compoundfilereader.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    testsupport::CompoundFileReader reader;
    if (!reader.parse(std::vector<std::uint8_t>(data, data + size)))
        return 0;
    fuzz::reachedOpen();
    for (const auto& entry : reader.entries())
        if (entry.type == 2)
            static_cast<void>(reader.stream(entry.name));
    return 0;
}
