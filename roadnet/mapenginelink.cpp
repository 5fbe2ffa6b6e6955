/*
 * Answers the road network's questions to the map by passing them to the network or the engine,
 * with a fallback when either is null.
 */
#include "roadnet/mapenginelink.h"

#include "roadnet/roadnetwork.h"

MapEngineLink::MapEngineLink(RoadNetwork* network, const EngineIntfPtr& engine)
    : m_network(network)
    , m_engine(engine)
{
}

std::uint32_t MapEngineLink::mapSegmentId(std::uint32_t segmentId)
{
    return m_network ? m_network->firstSegmentOf(segmentId) : segmentId;
}

bool MapEngineLink::hasDatasetTables() { return m_engine && m_engine->hasDatasetTables(); }

bool MapEngineLink::shapePoints(std::uint32_t elementId, std::vector<FloatPoint>& points)
{
    if (!m_engine)
        return false;
    RetrievalEngine::MapElementHandle element;
    if (!m_engine->elementById(element, elementId))
        return false;
    // A vector of its own keeps the engine's call away from the points the caller already has.
    std::vector<FloatPoint> shape;
    (void)element->shapePoints(shape);
    points.insert(points.end(), shape.begin(), shape.end());
    return true;
}
