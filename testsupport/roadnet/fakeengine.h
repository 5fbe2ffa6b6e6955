// Stand-ins for the road network's neighbours: an engine link that serves
// shape points by segment id, and a search path of entry links.
#pragma once

#include "roadnet/enginelink.h"
#include "roadnet/routerecords.h"

#include <cstdint>
#include <map>
#include <vector>

namespace testsupport {

class FakeEngineLink final : public EngineLink {
public:
    std::uint32_t mapSegmentId(std::uint32_t segmentId) override { return segmentId; }
    bool hasDatasetTables() override { return m_hasTables; }
    [[nodiscard]] bool shapePoints(std::uint32_t elementId, std::vector<FloatPoint>& points) override;

    bool m_hasTables = true;
    std::map<std::uint32_t, std::vector<FloatPoint>> m_shapes;
};

// Entry links most recent first; stepBack moves to older ones.
class FakePathContext final : public PathContext {
public:
    explicit FakePathContext(std::vector<std::uint16_t> entries)
        : m_entries(std::move(entries))
    {
    }
    void stepBack() override { ++m_position; }
    bool isValid() override { return m_position < m_entries.size(); }
    void moveToKey() override { m_position = 0; }
    std::uint16_t linkIndex() override { return isValid() ? m_entries[m_position] : 0xFFFF; }
    ChainStore& visitedSet() override { return m_chains; }

private:
    std::vector<std::uint16_t> m_entries;
    std::size_t m_position = 0;
    ChainStore m_chains;
};

} // namespace testsupport
