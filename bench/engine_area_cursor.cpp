// Area cursor walks over a generated map of about 100,000 elements (points and
// short polylines on a 316 x 316 grid, about 100 km square), memory-mapped
// through the block cache. Boxes of about 1 km and 10 km at changing places;
// the rate counts elements delivered, each built in the element pool and
// dropped again.
#include "mapdata/engine/recordcursor.h"
#include "testsupport/mapdata/elementdatawriter.h"
#include "testsupport/mapdata/ridwriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kSide = 316;
constexpr std::int32_t kSpacing = 285; // 1e-5 degree, about 300 m

struct Map {
    testsupport::TempDeviceRoot root;
    BlockCacheHandle cache = BlockCache::create(4096);
    RidIndex index { cache };
    CachedFileHandle data;

    Map()
    {
        testsupport::RidWriter rid;
        testsupport::ElementDataWriter dat;
        testsupport::CoordBlockEncoder encoder;
        // Tiles of 8 x 8 elements, so that a leaf holds a compact area.
        for (std::int32_t ty = 0; ty < kSide; ty += 8)
            for (std::int32_t tx = 0; tx < kSide; tx += 8)
                for (std::int32_t y = ty; y < std::min(ty + 8, kSide); ++y)
                    for (std::int32_t x = tx; x < std::min(tx + 8, kSide); ++x) {
                        const IntPoint p { 1000000 + x * kSpacing, 5000000 + y * kSpacing };
                        testsupport::RidElement e;
                        std::vector<std::uint8_t> block;
                        if ((x + y) % 2) {
                            e.type = 't';
                            e.box = { p.x, p.y, p.x, p.y };
                            block = encoder.point(p);
                        } else {
                            const std::vector<IntPoint> line
                                = { p, { p.x + 100, p.y + 40 }, { p.x + 180, p.y - 30 } };
                            e.type = 'p';
                            e.box = { p.x, p.y - 30, p.x + 180, p.y + 40 };
                            block = encoder.pointList(line);
                        }
                        e.dataOffset = dat.add(block);
                        rid.add(e);
                    }
        const std::vector<std::uint8_t> r = rid.bytes();
        const std::vector<std::uint8_t> d = dat.bytes();
        bool ok = root.writeFile(u"\\map.rid", std::string(r.begin(), r.end()))
            && root.writeFile(u"\\map.dat", std::string(d.begin(), d.end())) && index.open(u"\\map", true);
        cache->openMapped(data, 0, u"\\map.dat", 2, 0, 1, testsupport::ElementDataWriter::kPageSize);
        if (!ok || !data)
            std::abort();
    }
};

Map& map()
{
    static Map* m = new Map;
    return *m;
}

void BM_AreaCursor(benchmark::State& state)
{
    Map& m = map();
    const std::int32_t size = std::int32_t(state.range(0));
    std::uint32_t seed = 12345;
    std::int64_t elements = 0;
    for (auto _ : state) {
        seed = seed * 1103515245u + 12345u;
        const std::int32_t span = kSide * kSpacing - size;
        const std::int32_t x = 1000000 + std::int32_t((seed >> 8) % std::uint32_t(span));
        const std::int32_t y = 5000000 + std::int32_t((seed >> 4) % std::uint32_t(span));
        for (AreaCursor c = AreaCursor::create(m.index, m.data, { x, y, x + size, y + size }); c.isValid();
             c.next()) {
            benchmark::DoNotOptimize(c.element().get());
            ++elements;
        }
    }
    state.SetItemsProcessed(elements);
}

BENCHMARK(BM_AreaCursor)->Arg(900)->Arg(9000)->ArgName("box");

} // namespace
