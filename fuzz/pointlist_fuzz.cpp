// Point lists: the input is "EAreaP.fsr". Loads it (a file cut inside a block
// keeps what came before) and expands every value of the input as a key.
#include "fuzz/fuzzroot.h"

#include "foundation/byteio.h"
#include "mapdata/storage/pointlistfile.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::putDeviceFile(u"\\maps\\EAreaP.fsr", data, size);
    PointListFile lists;
    if (lists.load(u"\\maps\\EAreaP.fsr")) // a partial load is still expanded
        fuzz::reachedOpen();
    std::vector<std::uint32_t> out;
    byteio::ByteReader reader(data, size);
    for (int i = 0; i < 512 && reader.remaining() >= 4; ++i) {
        out.clear();
        static_cast<void>(lists.expand(reader.u32(), out));
    }
    return 0;
}
