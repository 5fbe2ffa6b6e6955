/*
 * Records a route server's events as text and sets up the device and the matched positions that
 * drive it. The signals call the recorder's handlers, which append under one mutex, and a test
 * collects the list with take(). The grid device puts its map files and configuration in place
 * before it creates the engine, and takes its global registration back when it goes. Positions are
 * built from a calculated route's own shape, so they lie on the element they name.
 */
#include "tests/onboard/serverfixture.h"

#include <cmath>

namespace onboardtest {

void EventRecorder::attach(Onboard::IOnboardServer& server)
{
    server.NewAdvice.connect(this, &EventRecorder::advice);
    server.NewPosition.connect(this, &EventRecorder::position);
    server.RecalcStarted.connect(this, &EventRecorder::started);
    server.RecalcFinished.connect(this, &EventRecorder::finished);
    server.NewRoute.connect(this, &EventRecorder::route);
    server.TmcMessageOnRoute.connect(this, &EventRecorder::onRoute);
    server.TmcMessageOffRoute.connect(this, &EventRecorder::offRoute);
}

void EventRecorder::detach(Onboard::IOnboardServer& server)
{
    server.NewAdvice.disconnect(this);
    server.NewPosition.disconnect(this);
    server.RecalcStarted.disconnect(this);
    server.RecalcFinished.disconnect(this);
    server.NewRoute.disconnect(this);
    server.TmcMessageOnRoute.disconnect(this);
    server.TmcMessageOffRoute.disconnect(this);
}

void EventRecorder::route(const RouteCalcResult& result)
{
    {
        // The inner block releases the lock before add() takes the same mutex, which would
        // otherwise deadlock. Storing the result first means that a test which sees the "route"
        // text finds this result, or a newer one, in lastRoute().
        std::lock_guard<std::mutex> lock(m_lock);
        m_lastRoute = result;
    }
    add("route " + std::to_string(result.status()));
}

void EventRecorder::add(std::string event)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_events.push_back(std::move(event));
}

std::vector<std::string> EventRecorder::take(bool withPositions)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> events;
    for (std::string& e : m_events) {
        if (withPositions || e != "position")
            events.push_back(std::move(e));
    }
    // Positions that were left out are dropped too; a later take(true) does not bring them back.
    m_events.clear();
    return events;
}

RouteCalcResult EventRecorder::lastRoute()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastRoute;
}

GridDevice::GridDevice()
{
    registerMapDisplay({ &m_styles, nullptr, nullptr });
    platform::cesfs::registerModule();
    const testsupport::GridMapSet& grid = testsupport::GridMapSet::grid();
    // An early return leaves m_ok false and the engine null, so a test must check ok() first.
    if (!grid.ok() || !grid.copyInto(m_root, testsupport::GridMapSet::Form::Plain))
        return;
    if (!m_root.writeFile(u"\\Windows\\Kelpo.ini", "[Kelpo]\r\nDB=\\\r\n"))
        return;
    m_engine = RetrievalEngineIntfPtr(RetrievalEngine::RetrievalEngineImpl::createWithOwnCache(1024));
    m_ok = bool(m_engine);
}

GridDevice::~GridDevice()
{
    if (m_engine)
        m_engine->close();
    m_engine = RetrievalEngineIntfPtr();
    // The registration points at m_styles, which is destroyed right after this body, so it must be
    // replaced by an empty one here.
    registerMapDisplay({});
}

FloatPoint GridDevice::at(double row, double column)
{
    const mapgen::GridShape shape = testsupport::GridMapSet::shape();
    // The shape counts in 1/100000 degree. Fractions are allowed: column 0.5 lies midway between
    // two crossings.
    return { float((shape.originX + column * shape.dlon) / 1e5),
        float((shape.originY + row * shape.dlat) / 1e5) };
}

PositionRecord positionOn(const RouteCalcResult& route, std::size_t index, float along, bool against)
{
    PositionRecord p;
    RouteCursorPtr walk = route.route()->clone();
    for (std::size_t i = 0; i < index; ++i)
        walk->next();
    const RouteElement* e = walk->current();
    std::vector<FloatPoint> shape;
    EXPECT_TRUE(walk->getShape(RouteShapeKey { e->x, e->y, e->link }, shape) && shape.size() >= 2);
    if (shape.size() < 2)
        return p;
    FloatPoint a = shape[0];
    FloatPoint b = shape[1];
    // Swapping the ends also turns the meaning of along: 0.25 against the element lies three
    // quarters along its segment.
    if (against)
        std::swap(a, b);
    p.linkId = e->link;
    p.segmentStart = a;
    p.segmentEnd = b;
    p.matchedPoint = { a.x + (b.x - a.x) * along, a.y + (b.y - a.y) * along };
    p.Longitude = p.matchedPoint.x;
    p.Latitude = p.matchedPoint.y;
    p.PositionTolerance = 0;
    // The remainder matters after rounding: 359.6 rounds to 360 and becomes 0.
    p.matchedCourse = std::int16_t(std::lround(geoBearing(a, b)) % 360);
    return p;
}

} // namespace onboardtest
