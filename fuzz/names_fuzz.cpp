// Names files: the input is a .nam file. Opens it and reads the names at the
// first offsets of both pages, near the page end, and after every "|", in
// every read mode.
#include "fuzz/fuzzroot.h"

#include "mapdata/storage/namesfile.h"

#include <vector>

namespace {

void readAll(NamesFile& names, std::uint32_t offset)
{
    std::u16string text;
    static_cast<void>(names.readPlain(offset, text, false));
    static_cast<void>(names.readPlain(offset, text, true));
    static_cast<void>(names.readAfterSlash(offset, text));
    static_cast<void>(names.readFull(offset, text));
    std::vector<NameAlternative> list;
    static_cast<void>(names.readAlternatives(offset, list));
    std::vector<std::uint8_t> raw;
    static_cast<void>(names.readRaw(offset, raw));
    for (std::uint32_t i = 0; i < 3; ++i)
        static_cast<void>(names.readSecondary(offset, i, text));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::putDeviceFile(u"\\maps\\fuzz.nam", data, size);
    const BlockCacheHandle cache = BlockCache::create(64);
    if (!cache)
        return 0;
    {
        NamesFile names(cache);
        if (names.open(u"\\maps\\fuzz")) {
            fuzz::reachedOpen();
            std::vector<std::uint32_t> offsets
                = { 0, 1, names::kPageSize - 1, names::kPageSize, names::kPageSize + 1, 0x7FFFFFFF };
            for (std::size_t i = 0; i < size && offsets.size() < 64; ++i)
                if (data[i] == '|')
                    offsets.push_back(std::uint32_t(i + 1));
            for (std::uint32_t offset : offsets)
                readAll(names, offset);
        }
    }
    cache->clear();
    return 0;
}
