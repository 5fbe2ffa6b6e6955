// Background rasters: coarse land and water polygons that lie under the map
// at overview scales. A raster file (".iso", named in the level list with
// the scale from which it applies) divides its box into cells of equal size;
// each cell points to a group of polygons, nested, each filled with a brush
// of the raster's colour table.
//
// File (little-endian, read in pages of 8192 bytes; header, cell table and
// colour table in the first page):
//   0        magic 0x22112000
//   4        box x0 y0 x1 y1, float degrees
//   20, 24   cell width, cell height, float degrees
//   28       the most points of one polygon
//   32       cell count C, then C cell offsets (bytes, multiples of 8)
//   36 + 4C  colour count K, then K colours 0x00BBGGRR
// A polygon group is a run of 8-byte units: a head {points n: i16, brush:
// i16, unused: i16, children: i16}, n units {x, y: float degrees}, then the
// children's groups. Cells are stored row by row, column = int((x - x0) /
// cellWidth), columns = int((x1 - x0) / cellWidth) + 1.
//
// Everything read from the file is checked before use: a header that fails
// leaves the raster empty; a cell, polygon or point that fails is skipped.
// Used on the user-interface thread only.
#pragma once

#include "mapdata/cache/cachedfile.h"
#include "mapdata/engine/mapdisplay.h"
#include "mapdata/storage/coordinates.h"
#include "platform/ui/gdi.h"

#include <cstdint>
#include <memory>
#include <vector>

class IsoStyleList;
class Projection;

// The world box of a screen rectangle in degrees, ordered: the smallest and
// largest coordinates of the rectangle's corners, edge middles and centre
// taken back to the world.
FloatBox sampledWorldBox(const Projection& view, const RECT& rect);

class BackgroundRaster final : public IBackgroundRaster {
public:
    static constexpr std::uint32_t kMagic = 0x22112000u;
    static constexpr std::uint32_t kPageBytes = 8192;
    static constexpr std::uint32_t kUnitsPerPage = kPageBytes / 8;
    static constexpr std::int32_t kMaxPolygonPoints = 65536;
    static constexpr int kMaxDepth = 16;
    // Units one cell's walk may read at most.
    static constexpr std::uint32_t kMaxUnitsPerCell = 1u << 22;
    static constexpr COLORREF kBaseColour = 0xE0A040;

    BackgroundRaster() = default;
    ~BackgroundRaster() override;
    BackgroundRaster(const BackgroundRaster&) = delete;
    BackgroundRaster& operator=(const BackgroundRaster&) = delete;

    // Releases what the raster held and reads the header of the file, which
    // must be open with pages of 8192 bytes. False, leaving the raster
    // empty, for another magic or a header that fails its checks.
    bool load(const CachedFileHandle& file);
    // Why the last load failed ("magic", "cell size", ...); null after a
    // load that succeeded.
    const char* loadError() const { return m_loadError; }
    // Releases the brushes, the point buffer and the file.
    void clear();
    bool isLoaded() const { return bool(m_file); }

    // Fills the client rectangle with the base brush and draws the cells
    // that the view's world box meets; nothing when the raster is empty or
    // lies outside the view.
    void draw(HDC dc, const RECT& client, const Projection& view);

    // What one cell's walk meets: its polygons at every level and the sum of
    // their point counts (n <= 0 counting 0).
    struct GroupCounts {
        std::uint32_t polygons = 0;
        std::uint64_t points = 0;
    };
    // Walks the polygon group at a unit position, drawing it when a DC is
    // given; false when the walk ran out of the file or its bounds.
    bool drawPolygonGroup(HDC dc, const Projection* view, std::uint32_t unit, GroupCounts* counts = nullptr);

    float x0() const { return m_x0; }
    float y0() const { return m_y0; }
    float x1() const { return m_x1; }
    float y1() const { return m_y1; }
    float cellWidth() const { return m_cellWidth; }
    float cellHeight() const { return m_cellHeight; }
    std::int32_t maxPoints() const { return m_maxPoints; }
    const std::vector<std::uint32_t>& cells() const { return m_cells; }
    const std::vector<COLORREF>& colours() const { return m_colours; }
    // Whether the unit lies inside the file.
    bool unitInFile(std::uint32_t unit);
    // The cell range of a world box in degrees; false when it is empty.
    bool cellRange(const FloatBox& box, std::int32_t& firstColumn, std::int32_t& lastColumn,
        std::int32_t& firstRow, std::int32_t& lastRow) const;

private:
    // The 8 bytes of a unit; null outside the file.
    const std::uint8_t* unitAt(std::uint32_t unit);
    bool walk(HDC dc, const Projection* view, std::uint32_t& unit, int depth, bool drawn, GroupCounts* counts,
        std::uint32_t& budget);
    std::int32_t columnOf(float x) const;
    std::int32_t rowOf(float y) const;

    CachedFileHandle m_file;
    PageCursor m_cursor;
    float m_x0 = 0.0f;
    float m_y0 = 0.0f;
    float m_x1 = 0.0f;
    float m_y1 = 0.0f;
    float m_cellWidth = 0.0f;
    float m_cellHeight = 0.0f;
    std::int32_t m_maxPoints = 0;
    // The outline of the polygon being drawn; room for 2 * m_maxPoints + 2.
    std::vector<POINT> m_pointBuffer;
    HBRUSH m_baseBrush = nullptr;
    std::vector<HBRUSH> m_brushes;
    std::vector<COLORREF> m_colours;
    std::vector<std::uint32_t> m_cells;
    const char* m_loadError = nullptr;
};

// The rasters of a level list: draws the one chosen for a scale, that of
// the greatest threshold below it. True when a raster was chosen (whether or
// not it drew anything); false below the first entry's threshold and when
// the chosen entry holds no raster (its file was missing or refused).
namespace BackgroundRasterList {
bool drawFor(const IsoStyleList& list, HDC dc, const RECT& client, float scale, const Projection& view);
}

// Decodes the rasters of a level list as it loads (registerMapDisplay).
class BackgroundRasterFactory final : public IBackgroundRasterFactory {
public:
    IBackgroundRaster* createRaster(const CachedFileHandle& table) override;
};
