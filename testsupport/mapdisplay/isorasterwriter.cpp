/*
 * Collects polygons per grid cell and serialises them into one raster image. The constructor fixes
 * the grid, polygon() and cellGroup() fill two parallel per-cell tables, and bytes() merges these
 * into one group per cell without changing the writer. The image is a header, a table of cell
 * offsets, the colours and then the groups; both write methods store what bytes() returns.
 */
#include "testsupport/mapdisplay/isorasterwriter.h"

#include "platform/files/byteio.h"
#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/tempdeviceroot.h"

#include <algorithm>
#include <bit>

namespace testsupport {

namespace {

void putFloat(byteio::ByteWriter& w, float v) { w.u32(std::bit_cast<std::uint32_t>(v)); }

// Writes an 8-byte head (point count, brush, zero, child count), then 8 bytes per point, then the
// children depth first. Each group is thus a multiple of 8 bytes long, and children are found by
// reading on, not by an offset.
void putGroup(byteio::ByteWriter& w, const IsoPolygon& p)
{
    w.u16(std::uint16_t(p.points.size()));
    w.u16(std::uint16_t(p.brush));
    w.u16(0);
    w.u16(std::uint16_t(p.children.size()));
    for (const auto& [x, y] : p.points) {
        putFloat(w, x);
        putFloat(w, y);
    }
    for (const IsoPolygon& child : p.children)
        putGroup(w, child);
}

// The largest point count of a single polygon in the tree, not the sum over it.
std::int32_t mostPoints(const IsoPolygon& p)
{
    std::int32_t n = std::int32_t(p.points.size());
    for (const IsoPolygon& child : p.children)
        n = std::max(n, mostPoints(child));
    return n;
}

} // namespace

IsoRasterWriter::IsoRasterWriter(float x0, float y0, float x1, float y1, float cellWidth, float cellHeight)
    : m_x0(x0)
    , m_y0(y0)
    , m_x1(x1)
    , m_y1(y1)
    , m_cellWidth(cellWidth)
    , m_cellHeight(cellHeight)
{
    m_assigned.resize(cellCount());
    m_given.resize(cellCount());
}

// The extra one covers a remainder and the far edge: a box 2 wide with cells 1 wide has 3 columns,
// the last starting on the edge itself.
std::size_t IsoRasterWriter::columns() const
{
    return std::size_t((std::max(m_x0, m_x1) - std::min(m_x0, m_x1)) / m_cellWidth) + 1;
}

std::size_t IsoRasterWriter::rows() const
{
    return std::size_t((std::max(m_y0, m_y1) - std::min(m_y0, m_y1)) / m_cellHeight) + 1;
}

IsoRasterWriter& IsoRasterWriter::colours(std::vector<std::uint32_t> colours)
{
    m_colours = std::move(colours);
    return *this;
}

IsoRasterWriter& IsoRasterWriter::polygon(const IsoPolygon& polygon)
{
    if (polygon.points.empty())
        return *this;
    float minX = polygon.points[0].first, maxX = minX;
    float minY = polygon.points[0].second, maxY = minY;
    for (const auto& [x, y] : polygon.points) {
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
    }
    const float left = std::min(m_x0, m_x1);
    const float bottom = std::min(m_y0, m_y1);
    for (std::size_t r = 0; r < rows(); ++r) {
        for (std::size_t c = 0; c < columns(); ++c) {
            const float cx0 = left + float(c) * m_cellWidth;
            const float cy0 = bottom + float(r) * m_cellHeight;
            // Touching counts as meeting. With left 0 and cells 1 wide, a polygon from x 1 to 1.5
            // goes into columns 0 and 1, but not into 2.
            if (maxX >= cx0 && minX <= cx0 + m_cellWidth && maxY >= cy0 && minY <= cy0 + m_cellHeight)
                m_assigned[c + r * columns()].push_back(polygon);
        }
    }
    return *this;
}

IsoRasterWriter& IsoRasterWriter::cellGroup(std::size_t cell, const IsoPolygon& group)
{
    if (cell < m_given.size())
        m_given[cell] = group;
    return *this;
}

IsoRasterWriter& IsoRasterWriter::maxPoints(std::int32_t count)
{
    m_maxPoints = count;
    return *this;
}

std::string IsoRasterWriter::bytes() const
{
    const std::size_t cells = cellCount();
    std::vector<IsoPolygon> groups(cells);
    std::int32_t most = 0;
    for (std::size_t i = 0; i < cells; ++i) {
        // A given group wins even when it is empty, which is how a test blanks a cell that
        // polygon() has filled.
        if (m_given[i]) {
            groups[i] = *m_given[i];
        } else if (m_assigned[i].size() == 1) {
            groups[i] = m_assigned[i][0];
        } else {
            groups[i].children = m_assigned[i];
        }
        most = std::max(most, mostPoints(groups[i]));
    }
    std::vector<std::uint8_t> out;
    byteio::ByteWriter w(out);
    w.u32(0x22112000u);
    putFloat(w, m_x0);
    putFloat(w, m_y0);
    putFloat(w, m_x1);
    putFloat(w, m_y1);
    putFloat(w, m_cellWidth);
    putFloat(w, m_cellHeight);
    w.u32(std::uint32_t(m_maxPoints.value_or(most)));
    w.u32(std::uint32_t(cells));
    const std::size_t offsetsAt = out.size();
    for (std::size_t i = 0; i < cells; ++i)
        w.u32(0);
    w.u32(std::uint32_t(m_colours.size()));
    for (std::uint32_t colour : m_colours)
        w.u32(colour);
    // Groups start on a multiple of 8 and, by their sizes, stay on one. With 2 cells and 1 colour,
    // 52 bytes come before this and 4 zeros are added.
    while (out.size() % 8 != 0)
        w.u8(0);
    // The shared empty head of cells without polygons.
    const std::uint32_t empty = std::uint32_t(out.size());
    putGroup(w, IsoPolygon {});
    for (std::size_t i = 0; i < cells; ++i) {
        std::uint32_t offset = empty;
        if (!groups[i].points.empty() || !groups[i].children.empty()) {
            offset = std::uint32_t(out.size());
            putGroup(w, groups[i]);
        }
        // Fills in the zero reserved above. The table's place is kept as an index because out may
        // move in memory while groups are appended.
        byteio::storeU32(out.data() + offsetsAt + 4 * i, offset);
    }
    return std::string(out.begin(), out.end());
}

bool IsoRasterWriter::writeHost(const std::string& hostPath) const
{
    const std::string b = bytes();
    return writeHostFile(hostPath, std::vector<std::uint8_t>(b.begin(), b.end()));
}

bool IsoRasterWriter::write(const TempDeviceRoot& root, std::u16string_view devicePath) const
{
    return root.writeFile(devicePath, bytes());
}

} // namespace testsupport
