#include "mapdisplay/backgroundraster.h"

#include "mapdata/engine/isostylelist.h"
#include "mapdisplay/projection.h"
#include "mapdisplay/screenlines.h"
#include "platform/files/byteio.h"
#include "platform/kernel/diagnostics.h"
#include "platform/text/wprintf.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>

namespace {

constexpr std::uint32_t kHeaderBytes = 36;
// A plan pixel's height in degrees per metre of scale (as the plan
// projection converts it), and degrees to radians.
constexpr double kRasterDegreesPerMetre = 0.8997417741108301e-5;
constexpr double kRasterRadiansPerDegree = 0.017453292519943295;

float readFloat(byteio::ByteReader& reader) { return std::bit_cast<float>(reader.u32()); }

bool finite(float v) { return std::isfinite(v); }

// Degrees to 1e-5 degrees, rounded half away from zero; false for a value
// that is no longitude or latitude.
bool toWorld(float degrees, float limit, std::int32_t& out)
{
    if (!std::isfinite(degrees) || degrees < -limit || degrees > limit) {
        return false;
    }
    out = std::int32_t(std::round(double(degrees) * 99999.99999999999));
    return true;
}

} // namespace

FloatBox sampledWorldBox(const Projection& view, const RECT& rect)
{
    // Three samples a side: the steps are taken in 64 bits, so that a
    // rectangle as wide as the int range still takes no more.
    const std::int64_t sx = std::max<std::int64_t>(1, (std::int64_t(rect.right) - rect.left) / 2);
    const std::int64_t sy = std::max<std::int64_t>(1, (std::int64_t(rect.bottom) - rect.top) / 2);
    IntPoint first = view.screenToWorld(POINT { rect.left, rect.top });
    std::int32_t minX = first.x, maxX = first.x, minY = first.y, maxY = first.y;
    for (std::int64_t x = rect.left; x <= rect.right; x += sx) {
        for (std::int64_t y = rect.top; y <= rect.bottom; y += sy) {
            const IntPoint w = view.screenToWorld(POINT { LONG(x), LONG(y) });
            minX = std::min(minX, w.x);
            maxX = std::max(maxX, w.x);
            minY = std::min(minY, w.y);
            maxY = std::max(maxY, w.y);
        }
    }
    return FloatBox { float(double(minX) * 1e-5), float(double(minY) * 1e-5), float(double(maxX) * 1e-5),
        float(double(maxY) * 1e-5) };
}

BackgroundRaster::~BackgroundRaster() { clear(); }

void BackgroundRaster::clear()
{
    for (HBRUSH brush : m_brushes) {
        if (brush) {
            DeleteObject(brush);
        }
    }
    m_brushes.clear();
    m_colours.clear();
    m_cells.clear();
    if (m_baseBrush) {
        DeleteObject(m_baseBrush);
        m_baseBrush = nullptr;
    }
    m_pointBuffer = std::vector<POINT>();
    m_cursor.reset();
    m_cursor = PageCursor();
    m_file = CachedFileHandle();
    m_maxPoints = 0;
}

bool BackgroundRaster::load(const CachedFileHandle& file)
{
    clear();
    m_loadError = nullptr;
    const auto fail = [this](const char* why) {
        m_loadError = why;
        return false;
    };
    if (!file) {
        return fail("not open");
    }
    PageCursor page(file, 0);
    if (!page.data() || page.validBytes() < 4) {
        return fail("magic");
    }
    if (page.pageBytes() != kPageBytes) {
        return fail("page size");
    }
    const std::uint32_t valid = std::min(page.validBytes(), kPageBytes);
    byteio::ByteReader reader(page.data(), valid);
    if (reader.u32() != kMagic) {
        return fail("magic");
    }
    float x0 = readFloat(reader);
    float y0 = readFloat(reader);
    float x1 = readFloat(reader);
    float y1 = readFloat(reader);
    const float cellWidth = readFloat(reader);
    const float cellHeight = readFloat(reader);
    const std::int32_t maxPoints = reader.i32();
    const std::int32_t cellCount = reader.i32();
    if (!reader.ok()) {
        return fail("header beyond the file");
    }
    if (!finite(x0) || !finite(y0) || !finite(x1) || !finite(y1)) {
        return fail("box not finite");
    }
    if (!finite(cellWidth) || !finite(cellHeight) || !(cellWidth > 0.0f) || !(cellHeight > 0.0f)) {
        return fail("cell size not finite and positive");
    }
    if (maxPoints < 0 || maxPoints > kMaxPolygonPoints) {
        return fail("maxPoints out of range");
    }
    if (cellCount < 0) {
        return fail("cell count negative");
    }
    if (std::uint64_t(cellCount) * 4 + kHeaderBytes + 4 > valid) {
        return fail("cell table beyond the first page");
    }
    std::vector<std::uint32_t> cells(std::size_t(cellCount), 0);
    for (std::uint32_t& cell : cells) {
        cell = reader.u32();
    }
    const std::int32_t colourCount = reader.i32();
    if (colourCount < 0) {
        return fail("colour count negative");
    }
    if (!reader.ok() || std::uint64_t(colourCount) * 4 > reader.remaining()) {
        return fail("colour table beyond the first page");
    }
    std::vector<COLORREF> colours(std::size_t(colourCount), 0);
    for (COLORREF& colour : colours) {
        colour = reader.u32();
    }
    if (!reader.ok()) {
        return fail("colour table beyond the first page");
    }
    // A polygon with gaps appends up to 2n points (its closing edge
    // included).
    std::vector<POINT> buffer;
    buffer.reserve(std::size_t(maxPoints) * 2 + 2);
    if (x0 > x1) {
        std::swap(x0, x1);
    }
    if (y0 > y1) {
        std::swap(y0, y1);
    }
    m_x0 = x0;
    m_y0 = y0;
    m_x1 = x1;
    m_y1 = y1;
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    m_maxPoints = maxPoints;
    m_pointBuffer = std::move(buffer);
    m_cells = std::move(cells);
    m_colours = std::move(colours);
    m_brushes.reserve(m_colours.size());
    for (COLORREF colour : m_colours) {
        m_brushes.push_back(CreateSolidBrush(colour));
    }
    m_baseBrush = CreateSolidBrush(kBaseColour);
    m_file = file;
    m_cursor = page;
    return true;
}

const std::uint8_t* BackgroundRaster::unitAt(std::uint32_t unit)
{
    if (!m_file) {
        return nullptr;
    }
    const std::uint32_t page = unit / kUnitsPerPage;
    if (!m_cursor.data() || m_cursor.page() != page) {
        if (page >= m_file->pageCount()) {
            return nullptr;
        }
        if (!m_cursor.file()) {
            m_cursor.reopen(m_file, page);
        } else if (!m_cursor.seek(page, false)) {
            m_cursor.reopen(m_file, 0);
            return nullptr;
        }
    }
    const std::uint32_t at = (unit % kUnitsPerPage) * 8;
    if (!m_cursor.data() || std::uint64_t(at) + 8 > m_cursor.validBytes()) {
        return nullptr;
    }
    return m_cursor.data() + at;
}

bool BackgroundRaster::unitInFile(std::uint32_t unit) { return unitAt(unit) != nullptr; }

std::int32_t BackgroundRaster::columnOf(float x) const
{
    const std::int32_t last = mapdisplay::saturateToInt(double(m_x1 - m_x0) / double(m_cellWidth));
    const double c = double(x - m_x0) * (1.0 / double(m_cellWidth));
    if (!(c >= 1.0)) {
        return 0;
    }
    return std::min(mapdisplay::saturateToInt(c), last);
}

std::int32_t BackgroundRaster::rowOf(float y) const
{
    const std::int32_t last = mapdisplay::saturateToInt(double(m_y1 - m_y0) / double(m_cellHeight));
    const double r = double(y - m_y0) * (1.0 / double(m_cellHeight));
    if (!(r >= 1.0)) {
        return 0;
    }
    return std::min(mapdisplay::saturateToInt(r), last);
}

bool BackgroundRaster::cellRange(const FloatBox& box, std::int32_t& firstColumn, std::int32_t& lastColumn,
    std::int32_t& firstRow, std::int32_t& lastRow) const
{
    if (!m_file || box.upperX < m_x0 || box.lowerX > m_x1 || box.upperY < m_y0 || box.lowerY > m_y1) {
        return false;
    }
    firstColumn = columnOf(box.lowerX);
    lastColumn = columnOf(box.upperX);
    firstRow = rowOf(box.lowerY);
    lastRow = rowOf(box.upperY);
    return firstRow <= lastRow && firstColumn <= lastColumn;
}

void BackgroundRaster::draw(HDC dc, const RECT& client, const Projection& view)
{
    if (!m_file) {
        return;
    }
    // The samples come back as whole pixels of the plan, and near the eye of
    // a perspective view one plan pixel spans many rows of the window: the
    // box is grown by two plan pixels, so that the cells under the bottom
    // rows are drawn even where a cell's edge lies within the last pixel.
    FloatBox box = sampledWorldBox(view, client);
    const double pixelDegrees = view.getScale() * kRasterDegreesPerMetre;
    const double latitude = (double(box.lowerY) + double(box.upperY)) * 0.5 * kRasterRadiansPerDegree;
    const float marginY = float(2.0 * pixelDegrees);
    const float marginX = float(2.0 * pixelDegrees / std::max(std::cos(latitude), 0.01));
    if (std::isfinite(marginX) && std::isfinite(marginY)) {
        box = FloatBox { box.lowerX - marginX, box.lowerY - marginY, box.upperX + marginX,
            box.upperY + marginY };
    }
    if (box.upperX < m_x0 || box.lowerX > m_x1 || box.upperY < m_y0 || box.lowerY > m_y1) {
        return;
    }
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
    HGDIOBJ oldBrush = SelectObject(dc, m_baseBrush);
    Rectangle(dc, client.left, client.top, client.right + 1, client.bottom + 1);
    std::int32_t c0, c1, r0, r1;
    if (cellRange(box, c0, c1, r0, r1)) {
        const std::int64_t columns
            = std::int64_t(mapdisplay::saturateToInt(double(m_x1 - m_x0) / double(m_cellWidth))) + 1;
        // Only indexes below the cell count are visited, so that a box of
        // many columns or rows costs no more than the cells the file has.
        const std::int64_t cellCount = std::int64_t(m_cells.size());
        for (std::int64_t r = r0; r <= r1; ++r) {
            const std::int64_t rowStart = r * columns;
            if (rowStart >= cellCount) {
                break;
            }
            const std::int64_t last = std::min<std::int64_t>(c1, cellCount - 1 - rowStart);
            for (std::int64_t c = c0; c <= last; ++c) {
                const std::int64_t index = rowStart + c;
                const std::uint32_t offset = m_cells[std::size_t(index)];
                if (offset % 8 != 0) {
                    continue;
                }
                drawPolygonGroup(dc, &view, offset / 8);
            }
        }
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

bool BackgroundRaster::drawPolygonGroup(
    HDC dc, const Projection* view, std::uint32_t unit, GroupCounts* counts)
{
    std::uint32_t budget = kMaxUnitsPerCell;
    return walk(dc, view, unit, 0, dc && view, counts, budget);
}

bool BackgroundRaster::walk(HDC dc, const Projection* view, std::uint32_t& unit, int depth, bool drawn,
    GroupCounts* counts, std::uint32_t& budget)
{
    if (depth >= kMaxDepth || budget == 0) {
        return false;
    }
    const std::uint8_t* head = unitAt(unit);
    if (!head) {
        return false;
    }
    --budget;
    byteio::ByteReader reader(head, 8);
    const std::int16_t n = reader.i16();
    const std::int16_t brush = reader.i16();
    reader.skip(2);
    const std::int16_t children = reader.i16();
    ++unit;
    if (counts) {
        ++counts->polygons;
        counts->points += n > 0 ? std::uint64_t(n) : 0;
    }
    // A polygon that breaks the header's promises is skipped with its
    // children; the walk still steps over them to reach what follows.
    const bool usable = drawn && n <= m_maxPoints && brush >= 0 && std::size_t(brush) < m_brushes.size();
    if (n >= 2) {
        if (budget < std::uint32_t(n)) {
            return false;
        }
        budget -= std::uint32_t(n);
        bool pointsOk = usable;
        // The files store their polygons open as well as closed; the ring
        // is closed by the edge back to its first point, clipped like the
        // others. Left to Polygon, that edge would join the last point drawn
        // to the first one straight across whatever a view cut away (in
        // perspective, the ground behind the eye), and the fill would lose
        // the wedge between.
        m_pointBuffer.clear();
        // Usable only with a view.
        std::optional<mapdisplay::ScreenRingBuilder> ring;
        if (pointsOk) {
            ring.emplace(*view, m_pointBuffer);
        }
        for (std::int32_t i = 0; i < n; ++i) {
            const std::uint8_t* p = unitAt(unit + std::uint32_t(i));
            if (!p) {
                return false;
            }
            if (!pointsOk) {
                continue;
            }
            byteio::ByteReader pr(p, 8);
            const float fx = readFloat(pr);
            const float fy = readFloat(pr);
            IntPoint world;
            if (!toWorld(fx, 180.0f, world.x) || !toWorld(fy, 90.0f, world.y)) {
                pointsOk = false;
                continue;
            }
            ring->add(world);
        }
        unit += std::uint32_t(n);
        if (pointsOk && ring->close() >= 2) {
            SelectObject(dc, m_brushes[std::size_t(brush)]);
            Polygon(dc, m_pointBuffer.data(), int(m_pointBuffer.size()));
        }
    } else if (n == 1) {
        ++unit;
    }
    for (std::int32_t i = 0; i < children; ++i) {
        if (!walk(dc, view, unit, depth + 1, usable, counts, budget)) {
            return false;
        }
    }
    return true;
}

namespace BackgroundRasterList {

bool drawFor(const IsoStyleList& list, HDC dc, const RECT& client, float scale, const Projection& view)
{
    const auto& entries = list.entries();
    auto chosen = entries.end();
    for (auto it = entries.begin(); it != entries.end() && it->scale < scale; ++it) {
        chosen = it;
    }
    if (chosen == entries.end()) {
        return false;
    }
    // Only the map display's factory makes the entries' rasters. An entry
    // whose file was missing or refused counts as no raster, so that the
    // painter fills the background itself.
    auto* raster = static_cast<BackgroundRaster*>(chosen->raster.get());
    if (!raster) {
        return false;
    }
    raster->draw(dc, client, view);
    return true;
}

} // namespace BackgroundRasterList

IBackgroundRaster* BackgroundRasterFactory::createRaster(const CachedFileHandle& table)
{
    auto* raster = new (std::nothrow) BackgroundRaster;
    if (raster && !raster->load(table)) {
        const std::u16string text
            = platform::formatW(u"BackgroundRaster: %s refused (%S); no raster drawn\r\n",
                table ? table->path().c_str() : u"", raster->loadError());
        OutputDebugStringW(text.c_str());
        delete raster;
        return nullptr;
    }
    return raster;
}
