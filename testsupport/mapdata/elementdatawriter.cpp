/*
 * Turns points into element data blocks and collects the blocks into pages. A point list stores
 * its first point in full and the later ones as deltas from the point before, all at one width
 * that is chosen before the head is written. The caller hands a finished block to add, which
 * decides where it lies and returns the offset for the index.
 */
#include "testsupport/mapdata/elementdatawriter.h"

#include "testsupport/mapdata/fsrwriter.h"

#include <algorithm>
#include <cstdlib>

namespace testsupport {

namespace {

// The sign goes into bit 0 and the magnitude above it: 5 to 2 gives 7, 2 to 5 gives 6. The
// subtraction is 64 bits wide so that it cannot overflow.
std::uint32_t encodeDelta(std::int32_t from, std::int32_t to)
{
    std::int64_t d = std::int64_t(to) - from;
    std::uint64_t magnitude = std::uint64_t(d < 0 ? -d : d);
    return std::uint32_t(magnitude << 1) | (d < 0 ? 1u : 0u);
}

// Zero takes no bytes, so a list of equal points has width 0 and no delta bytes.
int bytesFor(std::uint32_t v)
{
    int w = 0;
    while (v) {
        ++w;
        v >>= 8;
    }
    return w;
}

void putLE(std::vector<std::uint8_t>& out, std::uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(std::uint8_t(v >> (8 * i)));
}

} // namespace

void CoordBlockEncoder::coordinate(std::vector<std::uint8_t>& out, std::int32_t value, bool isX) const
{
    std::uint32_t v = std::uint32_t(value);
    if (m_mode == 1 && isX)
        v = std::uint32_t(value + 16777216);
    putLE(out, v & 0xFFFFFF, 3);
}

std::vector<std::uint8_t> CoordBlockEncoder::point(const IntPoint& p) const
{
    std::vector<std::uint8_t> out;
    coordinate(out, p.x, true);
    coordinate(out, p.y, false);
    return out;
}

int CoordBlockEncoder::widthFor(const std::vector<IntPoint>& points) const
{
    if (m_forcedWidth >= 0)
        return m_forcedWidth;
    int w = 0;
    for (std::size_t i = 1; i < points.size(); ++i) {
        w = std::max(w, bytesFor(encodeDelta(points[i - 1].x, points[i].x)));
        w = std::max(w, bytesFor(encodeDelta(points[i - 1].y, points[i].y)));
    }
    // The head keeps two bits for the width, hence the cap; deltas must stay below 2^23 in
    // magnitude to fit.
    return std::min(w, 3);
}

std::vector<std::uint8_t> CoordBlockEncoder::pointList(const std::vector<IntPoint>& points) const
{
    std::vector<std::uint8_t> out;
    int w = widthFor(points);
    // Count above, width in the low two bits: two points at width 1 give 9. The 16-bit head has
    // room for a count up to 16383.
    putLE(out, std::uint32_t(points.size() << 2) | std::uint32_t(w), 2);
    IntPoint start = points.empty() ? IntPoint { 0, 0 } : points[0];
    coordinate(out, start.x, true);
    coordinate(out, start.y, false);
    for (std::size_t i = 1; i < points.size(); ++i) {
        putLE(out, encodeDelta(points[i - 1].x, points[i].x), w);
        putLE(out, encodeDelta(points[i - 1].y, points[i].y), w);
    }
    return out;
}

std::vector<std::uint8_t> CoordBlockEncoder::segment(const IntPoint& a, const IntPoint& b) const
{
    return pointList({ a, b });
}

std::uint32_t ElementDataWriter::add(const std::vector<std::uint8_t>& block)
{
    std::size_t used = m_bytes.size() % kPageSize;
    // With 8190 bytes used, an 8-byte block is preceded by two zero bytes and lands at 8192; a
    // page that is exactly full needs no padding.
    if (used != 0 && used + block.size() > kPageSize)
        m_bytes.resize(m_bytes.size() + kPageSize - used, 0);
    std::uint32_t offset = std::uint32_t(m_bytes.size());
    m_bytes.insert(m_bytes.end(), block.begin(), block.end());
    return offset;
}

std::vector<std::uint8_t> ElementDataWriter::bytes() const
{
    std::vector<std::uint8_t> out = m_bytes;
    out.resize((out.size() + kPageSize - 1) / kPageSize * kPageSize, 0);
    return out;
}

bool ElementDataWriter::write(const std::string& hostPath) const { return writeHostFile(hostPath, bytes()); }

} // namespace testsupport
