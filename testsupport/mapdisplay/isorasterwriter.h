// Writes background raster files (".iso") in the layout the map display's
// BackgroundRaster reads (mapdisplay/backgroundraster.h): a box, a cell
// size, a colour table and polygons with colour indexes and nested
// children. Polygons are assigned to the cells their points' bounding box
// meets, or a cell's group is given as it is. A cell with more than one
// polygon gets a head without points that holds them as its children; a
// cell with none points at a shared empty head.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace testsupport {

class TempDeviceRoot;

struct IsoPolygon {
    std::int16_t brush = 0;
    // Degrees.
    std::vector<std::pair<float, float>> points;
    std::vector<IsoPolygon> children;
};

class IsoRasterWriter {
public:
    // The box as written (corners in any order) and the cell size, degrees.
    IsoRasterWriter(float x0, float y0, float x1, float y1, float cellWidth, float cellHeight);

    IsoRasterWriter& colours(std::vector<std::uint32_t> colours);
    // Into every cell its points' bounding box meets.
    IsoRasterWriter& polygon(const IsoPolygon& polygon);
    // The cell's whole group, replacing what polygon() assigned to it.
    IsoRasterWriter& cellGroup(std::size_t cell, const IsoPolygon& group);
    // The header's maximum point count; by default the largest polygon's.
    IsoRasterWriter& maxPoints(std::int32_t count);

    std::size_t columns() const;
    std::size_t rows() const;
    std::size_t cellCount() const { return columns() * rows(); }

    std::string bytes() const;
    bool writeHost(const std::string& hostPath) const;
    bool write(const TempDeviceRoot& root, std::u16string_view devicePath) const;

private:
    float m_x0, m_y0, m_x1, m_y1;
    float m_cellWidth, m_cellHeight;
    std::vector<std::uint32_t> m_colours;
    std::vector<std::vector<IsoPolygon>> m_assigned;
    std::vector<std::optional<IsoPolygon>> m_given;
    std::optional<std::int32_t> m_maxPoints;
};

} // namespace testsupport
