// Writers of element data for tests and the map generator: CoordBlockEncoder
// makes one element's coordinate block, ElementDataWriter packs blocks into
// the 8192-byte pages of an element data file (.dat). A block never crosses a
// page; the file is padded to whole pages. Each block's data offset (page << 13
// | position) goes into the element's index record (RidWriter).
#pragma once

#include "mapdata/storage/coordinates.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class CoordBlockEncoder {
public:
    // The coordinate mode of the map: 1 stores x as x + 2^24 (x must be
    // negative) and y unsigned; any other mode stores both as 24-bit two's
    // complement.
    explicit CoordBlockEncoder(std::uint32_t mode = 0)
        : m_mode(mode)
    {
    }

    // The delta width (0 to 3 bytes) used from now on; -1 picks the smallest
    // width that holds every delta of the block.
    void forceWidth(int width) { m_forcedWidth = width; }

    // A point block: x and y, 24 bits each.
    std::vector<std::uint8_t> point(const IntPoint& p) const;
    // A segment block: head (count 2), start point, one delta pair.
    std::vector<std::uint8_t> segment(const IntPoint& a, const IntPoint& b) const;
    // A point list block of every point given (at least one).
    std::vector<std::uint8_t> pointList(const std::vector<IntPoint>& points) const;

    // The width the encoder picks for these points.
    int widthFor(const std::vector<IntPoint>& points) const;

private:
    void coordinate(std::vector<std::uint8_t>& out, std::int32_t value, bool isX) const;

    std::uint32_t m_mode;
    int m_forcedWidth = -1;
};

class ElementDataWriter {
public:
    static constexpr std::uint32_t kPageSize = 8192;

    // Appends a block (at most one page long) and returns its data offset.
    // A block that does not fit in the rest of the page starts the next one.
    std::uint32_t add(const std::vector<std::uint8_t>& block);

    // The file's bytes, padded to whole pages.
    std::vector<std::uint8_t> bytes() const;
    // Writes the file on the host.
    bool write(const std::string& hostPath) const;

private:
    std::vector<std::uint8_t> m_bytes;
};

} // namespace testsupport
