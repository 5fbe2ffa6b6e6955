// The engine link over a real map: shapes come from the element data that the
// map database reads, not from a stand-in.
#include "roadnet/mapenginelink.h"

#include "mapdata/engine/geoelement.h"
#include "mapdata/engine/mapdatabase.h"
#include "testsupport/mapdata/mapfilesbuilder.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using testsupport::MapElementSpec;
using testsupport::MapFilesBuilder;

MapElementSpec polyline(std::vector<IntPoint> points)
{
    MapElementSpec e;
    e.type = 'p';
    e.points = std::move(points);
    return e;
}

TEST(MapEngineLink, ReadsShapesOfAWrittenMapThroughTheMapDatabase)
{
    testsupport::TempDeviceRoot root;
    GeoElement::resetForTests();
    ASSERT_TRUE(root.makeDir(u"\\maps"));
    MapFilesBuilder b;
    b.add(polyline({ { 100000, 200000 }, { 100500, 200000 } }));
    b.add(polyline({ { 100500, 200000 }, { 100500, 200700 }, { 101000, 200900 } }));
    ASSERT_TRUE(b.write(root.hostPath(u"\\maps"), "m"));

    BlockCacheHandle cache = BlockCache::create(256);
    {
        MapDatabasePtr db = MapDatabase::create(cache);
        ASSERT_TRUE(db);
        ASSERT_TRUE(db->open(u"\\maps\\m"));
        MapEngineLink link(nullptr, EngineIntfPtr(db));

        // Appends to what the caller holds, in the stored order, in degrees.
        std::vector<FloatPoint> points { { 9.0F, 9.0F } };
        ASSERT_TRUE(link.shapePoints(b.idOf(1), points));
        ASSERT_EQ(points.size(), 4U);
        const IntPoint expected[] = { { 100500, 200000 }, { 100500, 200700 }, { 101000, 200900 } };
        for (std::size_t i = 0; i < std::size(expected); ++i)
            EXPECT_TRUE(pointsEqual(points[i + 1], toDegrees(expected[i]))) << i;
        EXPECT_FALSE(link.shapePoints(b.idOf(1) + 0x100000, points));
        EXPECT_EQ(points.size(), 4U);
        // Unattached to a network, segment ids pass through.
        EXPECT_EQ(link.mapSegmentId(b.idOf(0)), b.idOf(0));
        db->close();
    }
    cache = BlockCacheHandle();
    EXPECT_EQ(GeoElement::slotsInUseForTests(), 0U);
    GeoElement::resetForTests();
}

} // namespace
