// Signpost code files: the input is both "Cookie2Sign.txt" and
// "Sign2Enum.txt" of a folder. Loads them and looks up the sign codes the
// cookies list.
#include "fuzz/fuzzroot.h"

#include "mapdata/storage/signpostcodes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::putDeviceFile(u"\\adas\\Cookie2Sign.txt", data, size);
    fuzz::putDeviceFile(u"\\adas\\Sign2Enum.txt", data, size);
    SignpostCodes codes;
    if (!codes.open(u"\\adas"))
        return 0;
    fuzz::reachedOpen();
    int lookups = 0;
    for (const auto& [cookie, signs] : codes.cookieSigns())
        for (std::uint16_t sign : signs)
            if (++lookups < 50)
                static_cast<void>(codes.enumOf(sign));
    return 0;
}
