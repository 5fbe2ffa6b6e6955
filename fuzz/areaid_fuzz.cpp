// Area relations: the input is "map.aid". Loads it and looks up the first
// values of its records, and a few others, in both lists.
#include "fuzz/fuzzroot.h"

#include "foundation/byteio.h"
#include "mapdata/storage/areaidfile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::putDeviceFile(u"\\maps\\map.aid", data, size);
    AreaIdFile aid;
    if (!aid.load(u"\\maps\\map.aid", TableOpener::Mapped))
        return 0;
    fuzz::reachedOpen();
    std::size_t found = 0;
    byteio::ByteReader reader(data, size);
    for (int i = 0; i < 256 && reader.remaining() >= 4; ++i) {
        const std::uint32_t key = reader.u32();
        for (const AreaIdPair& p : AreaIdFile::range(aid.down(), key))
            found += p.second & 1;
        found += AreaIdFile::contains(aid.up(), key);
    }
    for (std::uint32_t key : { 0u, 0xFFFFFFFFu })
        found += AreaIdFile::range(aid.down(), key).size();
    static_cast<void>(found);
    return 0;
}
