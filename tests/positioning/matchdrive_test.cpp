// A drive through the generated unit town: written as a simulation file along
// a route of consecutive streets, read back through the receiver protocol and
// matched one fix per cycle.
#include "foundation/geometry.h"
#include "mapdata/engine/mapdisplay.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "platform/modules/cesfs.h"
#include "positioning/gpsmatcherhost.h"
#include "positioning/gpsprotocol.h"
#include "positioning/nmeasimwriter.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "testsupport/maps/generatedmapset.h"
#include "testsupport/positioning/nmearun.h"
#include "testsupport/positioning/nmeawriter.h"
#include "testsupport/routecalc/streetroute.h"

#include <gtest/gtest.h>

#include <map>

namespace {

// Opens the generated town with a real engine for each test. The files, the registered display and
// the writer's previous point have to be in place first, and TearDown undoes them.
class MatchDrive : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The writer keeps its previous point in static state, so it is cleared before and after
        // each test to make the order of tests irrelevant.
        NmeaSimulationWriter::resetPreviousPointForTests();
        registerMapDisplay({ &m_styles, nullptr, nullptr });
        const testsupport::GeneratedMapSet& set = testsupport::GeneratedMapSet::unitTown();
        ASSERT_TRUE(set.ok()) << set.error();
        ASSERT_TRUE(set.copyInto(root, testsupport::GeneratedMapSet::Form::Plain));
        platform::cesfs::registerModule();
        m_handle = RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024);
        ASSERT_TRUE(m_handle);
        engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(m_handle.get());
        ASSERT_TRUE(engine->open(testsupport::GeneratedMapSet::kLevelList));
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp failed, and then the engine may never have
        // been created.
        if (engine)
            engine->close();
        m_handle = {};
        registerMapDisplay({});
        NmeaSimulationWriter::resetPreviousPointForTests();
    }

    // The street element whose shape runs from a to b (either way).
    std::uint32_t elementThrough(FloatPoint a, FloatPoint b)
    {
        // Widened by 1e-4 degrees, about 11 m in latitude, because a street running due east or
        // north would otherwise give a box without height or width.
        const FloatBox box { std::min(a.x, b.x) - 1e-4F, std::min(a.y, b.y) - 1e-4F,
            std::max(a.x, b.x) + 1e-4F, std::max(a.y, b.y) + 1e-4F };
        RetrievalEngine::AreaElementIteratorHandle elements;
        engine->elementsInBox(elements, box, 1001, 1101);
        for (bool more = elements && elements->isValid(); more; more = elements->next()) {
            RetrievalEngine::MapElementHandle e;
            elements->current(e);
            std::vector<FloatPoint> shape;
            if (!e || !e->shapePoints(shape) || shape.size() < 2)
                continue;
            const auto near = [](FloatPoint p, FloatPoint q) { return geoDistance(p, q.x, q.y) < 1.0; };
            if ((near(shape.front(), a) && near(shape.back(), b))
                || (near(shape.front(), b) && near(shape.back(), a)))
                return e->id();
        }
        // Zero stands for no match; the caller checks for it at each pair of corners.
        return 0;
    }

    testsupport::TempDeviceRoot root;
    RetrievalEngine::RetrievalEngineImpl* engine = nullptr;

private:
    testsupport::FakeStyleLoader m_styles;
    RetrievalEngine::RetrievalEngineHandle m_handle;
};

// Follows the whole chain: corners to street elements, to a route, to a simulation file, through
// the parser to fixes, and from there into the matcher. The expected street comes from the fix's
// position alone, independent of the matcher.
TEST_F(MatchDrive, fixesAlongARouteMatchTheirStreets)
{
    // South ring eastwards, then the east street northwards: 16 two-way elements.
    std::vector<FloatPoint> corners;
    for (int k = 0; k <= 8; ++k)
        corners.push_back({ 10.100F + 0.002F * k, 50.000F });
    // Starts at 1 because the first loop already added the corner at 10.116, 50.000. Nine and
    // eight corners make 17, hence 16 elements.
    for (int k = 1; k <= 8; ++k)
        corners.push_back({ 10.116F, 50.000F + 0.0015F * k });
    std::vector<std::uint32_t> ids;
    for (std::size_t k = 0; k + 1 < corners.size(); ++k) {
        ids.push_back(elementThrough(corners[k], corners[k + 1]));
        ASSERT_NE(ids.back(), 0u) << k;
    }
    std::map<std::uint32_t, std::vector<FloatPoint>> shapes;
    std::vector<FloatPoint> junctions;
    for (std::uint32_t id : ids) {
        RetrievalEngine::MapElementHandle e;
        engine->elementById(e, id);
        ASSERT_TRUE(e && e->shapePoints(shapes[id]));
        junctions.push_back(shapes[id].front());
        junctions.push_back(shapes[id].back());
    }
    std::string error;
    // Built once just to report the reason if the streets do not join up; the writer and the host
    // get routes of their own.
    ASSERT_TRUE(testsupport::routeFromStreets(*engine, ids, 50.0, &error)) << error;

    ASSERT_TRUE(root.writeFile(u"\\spgps.ini", std::string(testsupport::shippedSpgpsIni())));
    NmeaSimulationWriter writer(u"\\sim.gps", { testsupport::routeFromStreets(*engine, ids) });
    ASSERT_EQ(writer.write(), 0);
    GpsFixData parser;
    parser.loadProtocol(u"\\spgps.ini", u"NMEA");
    const testsupport::NmeaRun run
        = testsupport::runNmea(parser, root.readFile(u"\\sim.gps").value_or(""), 32);
    ASSERT_GT(run.fixes.size(), 50u);

    // Takes the first element within 2 m of the fix. Two elements fit where streets meet, so the
    // answer is firm only away from junctions.
    const auto writtenOn = [&](const GpsFix& fix) -> std::int32_t {
        for (std::uint32_t id : ids) {
            if (distanceToPolyline({ fix.Longitude, fix.Latitude }, shapes[id]) < 2.0)
                return std::int32_t(id);
        }
        return -1;
    };
    const auto nearJunction = [&](const GpsFix& fix) {
        for (const FloatPoint& j : junctions) {
            if (geoDistance({ fix.Longitude, fix.Latitude }, j.x, j.y) <= 20.0)
                return true;
        }
        return false;
    };

    // The round without a route has to come last, because it closes the engine at its end.
    for (const bool withRoute : { true, false }) {
        SCOPED_TRACE(withRoute ? "with route" : "without route");
        GpsMatcherPtr host = GpsMatcherHost::create(
            zeb::IntfPtr<RetrievalEngine::IAreaQuery>(static_cast<RetrievalEngine::IAreaQuery*>(engine)));
        ASSERT_TRUE(host);
        if (withRoute)
            host->setRoute(testsupport::routeFromStreets(*engine, ids));
        std::int32_t previousElement = -1;
        std::size_t checked = 0;
        for (std::size_t i = 0; i < run.fixes.size(); ++i) {
            const GpsFix& fix = run.fixes[i];
            ASSERT_TRUE(host->match({ fix }));
            const std::int32_t element = writtenOn(fix);
            // Without a route a new street shows one fix late, so the first fix on each element is
            // left out then. The previous element is updated before any skip, and skipped fixes
            // are still matched, so the matcher sees an unbroken drive.
            const bool changed = element != previousElement;
            previousElement = element;
            if (element < 0 || nearJunction(fix) || (!withRoute && changed))
                continue;
            const PositionRecord p = host->position();
            ++checked;
            EXPECT_EQ(p.linkId, element) << i;
            EXPECT_LT(distanceToPolyline(p.matchedPoint, shapes[std::uint32_t(element)]), 1.0) << i;
        }
        // Keeps the test from passing when the skips above leave next to nothing to compare.
        EXPECT_GT(checked, run.fixes.size() / 3);

        // Closing the map resets the matcher: the next position is the raw fix.
        if (!withRoute) {
            engine->close();
            ASSERT_TRUE(host->match({ run.fixes.back() }));
            const PositionRecord p = host->position();
            EXPECT_EQ(p.linkId, -1);
            // Exact equality is meant: with no street the matched point is the fix itself, not a
            // computed one.
            EXPECT_EQ(p.matchedPoint.x, run.fixes.back().Longitude);
            EXPECT_EQ(p.matchedPoint.y, run.fixes.back().Latitude);
        }
    }
}

} // namespace
