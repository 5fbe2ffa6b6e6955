// A route of hand-made elements behind the calculated-route cursor, its two
// route points, and a route calculation that records the restrictions laid
// on it, for the traffic checker's tests.
#pragma once

#include "routecalc/calc/routecalcresult.h"
#include "routecalc/calc/routecalculation.h"

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace onboardtest {

// A cursor over a vector that it shares with its clones, so a pointer to an element stays good
// while any of them lives. An index equal to the size is the place past the end, where isValid()
// is false.
class FakeRoute final : public ICalculatedRoute {
public:
    explicit FakeRoute(std::shared_ptr<const std::vector<RouteElement>> elements, std::size_t at = 0)
        : m_elements(std::move(elements))
        , m_at(at)
    {
    }
    // Steps at most one past the last element and then stays there, because the first test stops
    // the increment. With three elements, calls from index 0 return true, true, false, and after
    // that false with m_at still 3.
    bool next() override { return m_at < m_elements->size() && ++m_at < m_elements->size(); }
    const RouteElement* current() override
    {
        // Past the end the caller gets this cursor's own m_none instead of null; that pointer
        // lasts only as long as the cursor.
        return m_at < m_elements->size() ? &(*m_elements)[m_at] : &m_none;
    }
    bool isValid() override { return m_at < m_elements->size(); }
    void getJunctionArms(std::vector<JunctionArm>& a, std::vector<JunctionArm>& b) override
    {
        a.clear();
        b.clear();
    }
    // The shape the element of the key carries (none for most of them).
    bool getShape(const RouteShapeKey& key, std::vector<FloatPoint>& points) override
    {
        // Coordinates are compared exactly, so the key must be copied from the element itself. The
        // first match decides: an empty shape empties points and returns false, while without a
        // match points keeps what it held.
        for (const RouteElement& e : *m_elements) {
            if (e.link == key.link && e.x == key.x && e.y == key.y) {
                points = e.shape;
                return !points.empty();
            }
        }
        return false;
    }
    RouteCursorPtr clone() override { return zeb::adopt<RouteCursorPtr>(new FakeRoute(m_elements)); }
    RouteCursorPtr cloneAtPosition() override
    {
        return zeb::adopt<RouteCursorPtr>(new FakeRoute(m_elements, m_at));
    }
    bool previous() override
    {
        // From just past the end this steps back onto the last element.
        if (m_at == 0 || m_at > m_elements->size())
            return false;
        --m_at;
        return true;
    }

private:
    std::shared_ptr<const std::vector<RouteElement>> m_elements;
    std::size_t m_at;
    RouteElement m_none;
};

class FakePoint final : public IRoutePoint {
public:
    explicit FakePoint(FloatPoint p)
        : m_p(p)
    {
    }
    std::int32_t getKind() override { return 1; }
    std::int32_t getLink() override { return -1; }
    FloatPoint getPoint() override { return m_p; }
    // Two null pointers make an empty range, in step with size() being 0.
    const RoutePointCandidate* begin() override { return nullptr; }
    const RoutePointCandidate* end() override { return nullptr; }
    std::size_t size() override { return 0; }

private:
    FloatPoint m_p;
};

// Elements with links `links`, one after the other eastwards from (10, 50)
// in steps of 0.01 degrees; bit 28 of the attributes set for `reversed`.
inline RouteCalcResult routeOver(const std::vector<std::int32_t>& links, bool reversed = false)
{
    auto elements = std::make_shared<std::vector<RouteElement>>();
    float x = 10.0F;
    for (std::int32_t link : links) {
        RouteElement e(link, 100.0, 0, { x, 50.0F }, 50.0);
        e.attributes = reversed ? 1U << 28 : 0U;
        elements->push_back(e);
        x += 0.01F;
    }
    // x is now one step past the start of the last element: three links start at about 10.00,
    // 10.01 and 10.02, and the second point lies at about 10.03.
    return RouteCalcResult::ok(100, 1000, zeb::adopt<RouteCursorPtr>(new FakeRoute(elements)), 8,
        zeb::adopt<RoutePointPtr>(new FakePoint({ 10.0F, 50.0F })),
        zeb::adopt<RoutePointPtr>(new FakePoint({ x, 50.0F })));
}

// Keeps the restrictions laid, by their references, as the road network would.
class RecordingCalculation final : public RouteCalculation {
public:
    RecordingCalculation()
        : RouteCalculation(EngineIntfPtr())
    {
    }
    // With cap set, value came from setElementSpeedCap; otherwise it is the percentage from
    // setElementSpeedPercent.
    struct Laid {
        bool cap;
        std::uint8_t value;
    };
    bool setElementSpeedCap(const std::vector<ElementSpeedRef>& refs, std::uint8_t value) override
    {
        return lay(refs, { true, value });
    }
    bool setElementSpeedPercent(const std::vector<ElementSpeedRef>& refs, std::uint8_t value) override
    {
        return lay(refs, { false, value });
    }
    bool clearElementSpeed(const std::vector<ElementSpeedRef>& refs) override
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Counts each call, even one whose elements had no restriction laid.
        ++clears;
        laid.erase(key(refs));
        return false;
    }
    // The laid restrictions by their elements' ids.
    std::map<std::vector<std::uint32_t>, Laid> laid;
    int clears = 0;
    // Copies under the lock, so a test can look while another thread is still laying; reading laid
    // directly takes no lock.
    std::map<std::vector<std::uint32_t>, Laid> snapshot()
    {
        std::lock_guard<std::mutex> hold(m_lock);
        return laid;
    }

private:
    static std::vector<std::uint32_t> key(const std::vector<ElementSpeedRef>& refs)
    {
        std::vector<std::uint32_t> ids;
        for (const ElementSpeedRef& r : refs)
            ids.push_back(r.id);
        return ids;
    }
    bool lay(const std::vector<ElementSpeedRef>& refs, Laid what)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // A later restriction on the same ids replaces the earlier one, whichever kind it was. The
        // ids count in their order, so {1, 2} and {2, 1} are separate entries.
        laid[key(refs)] = what;
        return true;
    }
    std::mutex m_lock;
};

} // namespace onboardtest
