// Spatial index files: the input is a .rid file. Opens it mapped and read
// through, reads the header words and the bounding box, walks the tree over
// a few boxes and reads the records of the leaves it reaches by their ids.
#include "fuzz/fuzzroot.h"

#include "mapdata/storage/ridindex.h"

namespace {

constexpr const WCHAR* kIndex = u"\\maps\\fuzz.rid";

void exercise(const RidIndex& index)
{
    static_cast<void>(index.version() + index.coordinateMode() + index.searchLevel() + index.datasetFlag());
    IntBox bounds { 0, 0, 0, 0 };
    static_cast<void>(index.boundingBox(bounds));
    const IntBox boxes[] = { bounds, { INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX }, { 0, 0, 0, 0 } };
    const std::uint32_t shift = index.version() > 2 ? 7 : 12;
    for (const IntBox& box : boxes) {
        int leaves = 0;
        for (RidAreaWalk w = index.walk(box); w.valid() && leaves < 10000; w.nextLeaf(), ++leaves) {
            const std::uint32_t n = w.leaf().entryCount();
            for (std::uint32_t slot = 0; slot <= n; ++slot) {
                RidRecord r;
                static_cast<void>(index.record(w.leaf().page() << shift | slot, r));
            }
        }
    }
    RidRecord r;
    static_cast<void>(index.record(0x7FFFFFFF, r));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::putDeviceFile(kIndex, data, size);
    const BlockCacheHandle cache = BlockCache::create(64);
    if (!cache)
        return 0;
    {
        RidIndex index(cache);
        if (index.open(kIndex, true)) {
            fuzz::reachedOpen();
            exercise(index);
        }
    }
    {
        RidIndex index(cache);
        if (index.openCached(kIndex, false))
            exercise(index);
    }
    cache->clear();
    return 0;
}
