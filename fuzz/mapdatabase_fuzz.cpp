// Opening a map through its level list and reading its elements: the input
// up to its first NUL byte is the level list, the rest the element data file.
// The index is fixed: elements of every geometry kind whose data offsets lie
// at the start, inside, at the end of and past the first page, so the
// element data decides what each one reads; the map opens only when the data
// holds the block at 9000, the last one with geometry.
#include "fuzz/fuzzroot.h"

#include "mapdata/engine/mapdatabase.h"
#include "testsupport/mapdata/ridwriter.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <vector>

namespace {

constexpr const WCHAR* kList = u"\\maps\\fuzz.lvl";
constexpr const WCHAR* kData = u"\\maps\\m.dat";

// The index's element ids; aborts when the index cannot be written, since
// no input could open the map without it.
const std::vector<std::uint32_t>& writeIndex()
{
    static const std::vector<std::uint32_t> ids = [] {
        testsupport::RidWriter rid;
        const char types[] = { 'p', 't', 'l', 'y', 'o', 'p', 'p', 'z' };
        const std::uint32_t offsets[] = { 0, 6, 12, 100, 8180, 8190, 9000, 0x40000 };
        for (std::size_t i = 0; i < std::size(types); ++i) {
            testsupport::RidElement e;
            e.type = types[i];
            e.dataOffset = offsets[i];
            e.attributes = 0x01E78000u; // direction flags of every pair
            e.box = { 0, 0, 1000, 1000 };
            rid.add(e);
        }
        // The writer makes no folders.
        std::error_code error;
        std::filesystem::create_directories(fuzz::hostPath(u"\\maps"), error);
        fuzz::requireFixture(
            !error && rid.write(fuzz::hostPath(u"\\maps\\m.rid")), "mapdatabase_fuzz", "the map's index");
        return rid.ids();
    }();
    return ids;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    const std::vector<std::uint32_t>& ids = writeIndex();
    const std::uint8_t* nul = std::find(data, data + size, std::uint8_t(0));
    const std::size_t listSize = std::size_t(nul - data);
    const std::size_t dataStart = std::min(size, listSize + 1);
    fuzz::putDeviceFile(kList, data, listSize);
    fuzz::putDeviceFile(kData, data + dataStart, size - dataStart);
    const BlockCacheHandle cache = BlockCache::create(64);
    if (!cache)
        return 0;
    {
        MapDatabasePtr db = MapDatabase::create(cache);
        if (db && db->open(kList)) {
            fuzz::reachedOpen();
            for (std::uint32_t id : ids) {
                RetrievalEngine::MapElementHandle e;
                if (!db->elementById(e, id))
                    continue;
                std::vector<FloatPoint> points;
                static_cast<void>(e->shapePoints(points));
                static_cast<void>(e->length() + e->boundingBox().lowerX + e->name().size());
                for (std::uint32_t other : ids)
                    static_cast<void>(e->junctionCheck1(other) || e->junctionCheck3(other));
                static_cast<void>(db->getShapePoints(id, points));
            }
            int n = 0;
            for (AreaCursor c = db->areaCursor({ INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX });
                 c.isValid() && n < 100; c.next(), ++n)
                static_cast<void>(c.element()->pointCount());
        }
    }
    cache->clear();
    return 0;
}
