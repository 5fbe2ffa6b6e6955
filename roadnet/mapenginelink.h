// The road network's link to the map engine: what the page stores ask of the
// map when a level has no positions file.
#pragma once

#include "foundation/intfptr.h"
#include "mapdata/engine/engineinterfaces.h"
#include "roadnet/enginelink.h"

#include <cstdint>
#include <vector>

class RoadNetwork;

using EngineIntfPtr = zeb::IntfPtr<RetrievalEngine::EngineBase>;

class MapEngineLink final : public EngineLink {
public:
    // Keeps its own copy of the engine pointer and a plain pointer back to
    // the network, which detaches itself when it goes.
    MapEngineLink(RoadNetwork* network, const EngineIntfPtr& engine);

    // A new copy of the engine pointer (empty when it holds none).
    EngineIntfPtr cloneEngine() const { return m_engine; }
    // The network's firstSegmentOf: a higher level's link id becomes its
    // first street segment; any other id stays (also once detached).
    std::uint32_t mapSegmentId(std::uint32_t segmentId) override;
    bool hasDatasetTables() override;
    // Appends the shape of the map element with that id; false without an
    // engine or when the engine has no such element.
    [[nodiscard]] bool shapePoints(std::uint32_t elementId, std::vector<FloatPoint>& points) override;

    // The network is going away; copies of the link may live on.
    void detach() { m_network = nullptr; }

private:
    RoadNetwork* m_network;
    EngineIntfPtr m_engine;
};
