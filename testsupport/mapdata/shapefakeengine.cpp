/*
 * Serves map elements from a table of shapes kept in the engine. A lookup by id wraps a copy of
 * the shape in a new element, which works out its box and points from that copy. Apart from the
 * id, its other answers are fixed values, mostly zero, empty or false. Lookups are counted whether
 * or not the id is known.
 */
#include "testsupport/mapdata/shapefakeengine.h"

#include <new>

namespace testsupport {

namespace {

class ShapeElement final : public RetrievalEngine::IMapElement {
public:
    ShapeElement(std::uint32_t id, std::vector<FloatPoint> shape)
        : m_id(id)
        , m_shape(std::move(shape))
    {
    }

    std::uint32_t id() override { return m_id; }
    std::uint8_t priority() override { return 0; }
    std::int32_t kind() override { return 1; }
    const std::u16string& name() override { return m_empty; }
    FloatBox boundingBox() override
    {
        // An empty shape has no first point to start from, so it gets a zero box.
        if (m_shape.empty())
            return { 0.0F, 0.0F, 0.0F, 0.0F };
        // Starting from the first point rather than from zero keeps the origin out of the box:
        // points (5, 2) and (3, 4) give 3, 2, 5, 4.
        FloatBox box { m_shape[0].x, m_shape[0].y, m_shape[0].x, m_shape[0].y };
        for (const FloatPoint& p : m_shape)
            box.unite({ p.x, p.y, p.x, p.y });
        return box;
    }
    std::uint32_t pointCount() override { return std::uint32_t(m_shape.size()); }
    FloatPoint point(std::uint32_t index) override
    {
        return index < m_shape.size() ? m_shape[index] : FloatPoint {};
    }
    std::uint16_t groupNumber() override { return 0; }
    std::uint32_t areaCookie(std::uint32_t) override { return 0xFFFFFFFF; }
    const std::u16string& postalCode() override { return m_empty; }
    bool nameAlternatives(std::vector<std::u16string>&) override { return false; }
    bool namePrefixes(std::vector<std::u16string>&) override { return false; }
    std::uint32_t attributeWord() override { return 0; }
    bool signposts(std::vector<SignpostEntry>&) override { return false; }
    bool entryPoints(RetrievalEngine::EntryPointList&) override { return false; }
    bool shapePoints(std::vector<FloatPoint>& out) override
    {
        out = m_shape;
        return !out.empty();
    }
    double length() override { return 0.0; }
    bool junctionCheck1(std::uint32_t) override { return false; }
    bool junctionCheck2(std::uint32_t) override { return false; }
    bool junctionCheck3(std::uint32_t) override { return false; }
    bool houseNumbers(HouseNumberInfo&) override { return false; }
    RetrievalEngine::DriverAssistHandle& adasData(RetrievalEngine::DriverAssistHandle& out) override
    {
        out = {};
        return out;
    }
    std::uint16_t countryCode() override { return 0; }
    std::uint16_t federalStateCode() override { return 0; }

private:
    std::uint32_t m_id;
    std::vector<FloatPoint> m_shape;
    // name() and postalCode() return references, so the empty string has to live as long as the
    // element.
    std::u16string m_empty;
};

} // namespace

ShapeFakeEngine::MapElementHandle& ShapeFakeEngine::elementById(MapElementHandle& out, std::uint32_t id)
{
    ++m_lookups;
    // Cleared first, so an unknown id leaves an empty handle rather than the one the caller passed
    // in.
    out = {};
    const auto found = m_shapes.find(id);
    if (found != m_shapes.end())
        out = zeb::adopt<MapElementHandle>(new (std::nothrow) ShapeElement(id, found->second));
    return out;
}

} // namespace testsupport
