// Writer of spatial index files (.rid) for tests and the map generator. The
// records fill leaf pages 1 to L in the order added, 127 to a page (the last
// may hold fewer), so that an element's id is its dense number in leaf
// order; the inner pages follow the leaves, level by level, and the last one
// written is the root. There is always an inner root, also over one leaf.
#pragma once

#include "mapdata/storage/coordinates.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct RidElement {
    std::uint32_t attributes = 0;
    std::uint32_t dataOffset = 0;
    std::uint16_t group = 0;
    std::uint8_t priority = 0;
    char type = 'P';
    std::uint32_t nameOffset = 0xFFFFFFFFu;
    IntBox box {}; // the element's box, united into the inner entries above it
};

class RidWriter {
public:
    // 2 or 3 (the id rule differs).
    void setVersion(std::uint32_t version) { m_version = version; }
    // Inner entries per page (2 to 102); a small fan-out gives a small map
    // several inner levels.
    void setFanOut(std::uint32_t entries) { m_fanOut = entries; }
    void setCoordinateMode(std::uint32_t mode) { m_coordinateMode = mode; }
    void setDatasetFlag(std::uint32_t flag) { m_datasetFlag = flag; }
    void setSearchLevel(std::uint32_t level) { m_searchLevel = level; }

    void add(const RidElement& element) { m_elements.push_back(element); }
    std::uint32_t elementCount() const { return std::uint32_t(m_elements.size()); }

    // The element id of every record, in the order added.
    std::vector<std::uint32_t> ids() const;
    // Leaf pages: pages 1 to leafCount().
    std::uint32_t leafCount() const;

    // The file image; empty on an invalid setting.
    std::vector<std::uint8_t> bytes() const;
    bool write(const std::string& hostPath) const;

private:
    std::uint32_t m_version = 3;
    std::uint32_t m_fanOut = 102;
    static constexpr std::uint32_t kLeafSize = 127;
    std::uint32_t m_coordinateMode = 0;
    std::uint32_t m_datasetFlag = 0;
    std::uint32_t m_searchLevel = 0;
    std::vector<RidElement> m_elements;
};

} // namespace testsupport
