// A route drawer over a 240x320 map window at 2 m per pixel centred on
// (8.5, 47.5), with a shape engine that knows the route's two middle
// elements. The route runs east along 47.5 from 8.498 to 8.502: a start
// element (link 11), elements 12 and 13 and an end element (link 14), each
// 0.001 degree long. Element 12 bends north, element 13 is stored against
// the route's direction with a point in its middle.
#pragma once

#include "mapdisplay/routedrawer.h"
#include "mapwindowfixture.h"
#include "testsupport/mapdata/shapefakeengine.h"
#include "testsupport/routecalc/routefixture.h"

#include <ostream>
#include <vector>

namespace maptest {

inline constexpr FloatPoint kBend12 { 8.4995F, 47.5005F };
inline constexpr FloatPoint kMiddle13 { 8.5005F, 47.50001F };

class RouteDrawerFixture : public MapWindowFixture {
protected:
    void SetUp() override
    {
        MapWindowFixture::SetUp();
        initView();
        m_map->setScaleLimits(0.0, 1e9);
        m_map->centreOn(FloatPoint { 8.5F, 47.5F });
        m_map->setScale(2.0);
        m_driver.runUntilIdle();
        m_engine.m_shapes[12] = { { 8.499F, 47.5F }, kBend12, { 8.5F, 47.5F } };
        m_engine.m_shapes[13] = { { 8.501F, 47.5F }, kMiddle13, { 8.5F, 47.5F } };
        m_drawer.setMapWindow(m_map.get());
        m_drawer.setEngine(RouteDrawer::EnginePtr(static_cast<RetrievalEngine::EngineBase*>(&m_engine)));
    }
    void TearDown() override
    {
        m_drawer.setMapWindow(nullptr);
        MapWindowFixture::TearDown();
    }

    static FloatPoint at(float lon) { return FloatPoint { lon, 47.5F }; }

    // The route's records; the x of record `missing` (1 to 3) is the largest
    // float when given.
    static std::vector<RouteElement> records(int missing = 0)
    {
        std::vector<RouteElement> r(4);
        const float lons[] = { 8.498F, 8.499F, 8.5F, 8.501F };
        for (int i = 0; i < 4; ++i) {
            r[i].x = lons[i];
            r[i].y = 47.5F;
            r[i].link = 11 + i;
        }
        r[0].shape = { at(8.498F), at(8.499F) };
        r[3].shape = { at(8.501F), at(8.502F) };
        if (missing > 0)
            r[std::size_t(missing)].x = RouteDrawer::kMissing;
        return r;
    }
    // The same route 0.001 degree further north with links 111 to 114, which
    // the engine does not know.
    static std::vector<RouteElement> northRecords()
    {
        std::vector<RouteElement> r = records();
        for (RouteElement& e : r) {
            e.y += 0.001F;
            e.link += 100;
            for (FloatPoint& p : e.shape)
                p.y += 0.001F;
        }
        return r;
    }
    static RouteCalcResult leg(std::vector<RouteElement> elements)
    {
        return RouteCalcResult::ok(0, 0, testsupport::RouteFixture::fromElements(std::move(elements)),
            RouteCalcResult::kRouteFound, RoutePointPtr(), RoutePointPtr());
    }

    std::vector<POINT> screen(const std::vector<FloatPoint>& points)
    {
        std::vector<POINT> out;
        for (const FloatPoint& p : points)
            out.push_back(m_map->geoToScreen(p));
        return out;
    }
    // The whole route expanded, in screen points.
    std::vector<POINT> fullLine()
    {
        return screen({ at(8.498F), at(8.499F), kBend12, at(8.5F), kMiddle13, at(8.501F), at(8.502F) });
    }
    int paintsAfter()
    {
        m_log.paints = 0;
        m_driver.runUntilIdle();
        return m_log.paints;
    }

    testsupport::ShapeFakeEngine m_engine;
    RouteDrawer m_drawer;
};

} // namespace maptest

inline void PrintTo(const POINT& p, std::ostream* os) { *os << "(" << p.x << "," << p.y << ")"; }
