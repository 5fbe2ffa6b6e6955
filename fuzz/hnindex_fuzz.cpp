// House-number index: the input is each of "Hn1Byte.dcr", "Hn2Byte.dcr" and
// "Hn3Byte.dcr". Looks up the elements of every record the files could hold,
// a few beyond, ids below 128 and ids taken from the input.
#include "fuzz/fuzzroot.h"

#include "foundation/byteio.h"
#include "mapdata/storage/housenumberindex.h"

#include <algorithm>

namespace {

void look(HouseNumberIndex& index, std::uint32_t id)
{
    HouseNumberInfo info;
    if (index.lookup(id, info)) {
        std::uint32_t sum = 0;
        for (const HouseNumber& h : info.side1)
            sum += h.number;
        for (const HouseNumber& h : info.side2)
            sum += h.number;
        static_cast<void>(sum);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (std::uint32_t f = 0; f < HouseNumberIndex::kFiles; ++f)
        fuzz::putDeviceFile(u"\\maps\\" + std::u16string(HouseNumberIndex::fileName(f)), data, size);
    HouseNumberIndex index(BlockCache::create(256));
    if (!index.open(u"\\maps", TableOpener::Mapped))
        return 0;
    fuzz::reachedOpen();
    // Element ids of records 0 to size / 5 and a little beyond.
    const std::uint32_t records = std::uint32_t(std::min<std::size_t>(size / 5 + 8, 20000));
    for (std::uint32_t n = 0; n < records; ++n)
        look(index, 128 + n / 127 * 128 + n % 127);
    for (std::uint32_t id : { 0u, 5u, 127u, 0xFFFFFFFFu, 0x80000000u })
        look(index, id);
    byteio::ByteReader reader(data, size);
    for (int i = 0; i < 64 && reader.remaining() >= 4; ++i)
        look(index, reader.u32());
    return 0;
}
