// The drawing side of a style library: the four collections of a style file
// (mapdisplay/stylelibrary.h) turned into pens, icon bitmaps, font
// descriptions and brushes, a scale table indexed by style id, and the pen
// operations the shape drawer draws lines with.
//
// Each table keeps its records in collection order, a default record, and an
// index with one record per id from its smallest to its largest id (ids
// without a style point at the default). A new MapStyle is empty: every
// lookup gives the default, the background is 0xFFFFFF. `load` replaces the
// tables in one step, only after the whole file was read.
//
// Style ids are the element type codes of the map data; every lookup by id,
// the scale table's included, stays inside its table.
//
// Threads: a MapStyle is used on the user-interface thread during paints; a
// variant switch replaces a level's set under the map control's locks.
#pragma once

#include "mapdata/engine/geoelement.h"
#include "mapdata/engine/mapdisplay.h"
#include "mapdisplay/stylerecords.h"
#include "platform/ui/gdi.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class StyleLibrary;
namespace mapdisplay {
class MapPaintPass;
}

// A line style's GDI objects. Owned by its MapStyle.
struct LineStyle {
    LineStyle() = default;
    ~LineStyle();
    LineStyle(const LineStyle&) = delete;
    LineStyle& operator=(const LineStyle&) = delete;

    // Drawn in two passes: a casing and a centre line.
    bool twoPass = false;
    std::uint16_t outerWidth = 0;
    std::uint16_t innerWidth = 0;
    COLORREF outerColour = 0;
    COLORREF innerColour = 0;
    HPEN outerPen = nullptr;
    // Two-pass styles only.
    HPEN innerPen = nullptr;
    // The last widened pens, replaced when the style is drawn widened again.
    HPEN widenedInnerPen = nullptr;
    HPEN widenedOuterPen = nullptr;
    HPEN thinPen = nullptr;
    HBRUSH innerBrush = nullptr;
    HPEN innerPen2 = nullptr;
};

struct AreaStyle {
    AreaStyle() = default;
    ~AreaStyle();
    AreaStyle(const AreaStyle&) = delete;
    AreaStyle& operator=(const AreaStyle&) = delete;

    COLORREF colour = 0;
    HBRUSH brush = nullptr;
};

struct StyleScaleEntry {
    // Shown while this is greater than the scale (the largest float for a
    // style that gives 0).
    float maxScale;
    // Drawn in detail while not below the scale; labelled while above it.
    float labelScale;
    float twiceLabelScale;
};

// One table of GDI records by style id.
template <class Record> class StyleTable {
public:
    // The record of an id; outside the table's ids, or for an id without a
    // style, the default record.
    const Record& lookup(std::uint32_t id) const;
    // The record of an id with a style of its own; null for any other id.
    const Record* find(std::uint32_t id) const;
    const Record& defaultRecord() const { return *m_default; }
    std::size_t count() const { return m_records.size(); }
    std::uint32_t smallestId() const { return m_smallest; }
    std::uint32_t largestId() const { return m_largest; }

    std::unique_ptr<Record> m_default = std::make_unique<Record>();
    std::vector<std::unique_ptr<Record>> m_records;
    std::vector<const Record*> m_index;
    std::uint32_t m_smallest = 0xFFFFFFFF;
    std::uint32_t m_largest = 0;
};

// What the element drawers need of one map element besides its geometry,
// decoded from its record by the painter.
struct StyledElement {
    // The element's geometry; must hold an element.
    const GeoElementHandle& element;
    // The type code, which is also the style id.
    std::uint32_t typeCode;
    // The element's attribute bits; bits 0-1 are its direction mode.
    std::uint32_t attributes;
    std::uint32_t nameRef;
};

class MapStyle final : public IMapStyle {
public:
    MapStyle();
    ~MapStyle() override;
    MapStyle(const MapStyle&) = delete;
    MapStyle& operator=(const MapStyle&) = delete;

    // Empty tables, background 0xFFFFFF.
    void reset();
    // Reads a style file; on failure the set stays as it was.
    [[nodiscard]] bool load(const std::u16string& path) override;
    // Builds the set from a library already read.
    [[nodiscard]] bool loadFrom(const StyleLibrary& library);
    std::uint32_t backgroundColour() const override { return m_background; }

    // Fills the pass's client rectangle with the background colour.
    void fillBackground(mapdisplay::MapPaintPass& pass) const;

    const LineStyle& lineStyle(std::uint32_t id) const { return m_lines.lookup(id); }
    // Null for an id without a text style.
    const TextStyleRecord* textStyle(std::uint32_t id) const { return m_texts.find(id); }
    const IconRecord& iconStyle(std::uint32_t id) const { return m_icons.lookup(id); }
    // Only an id inside the icon table's own range; null otherwise.
    const IconRecord* iconInRange(std::uint32_t id) const;
    const AreaStyle& areaStyle(std::uint32_t id) const { return m_areas.lookup(id); }
    const StyleTable<LineStyle>& lineTable() const { return m_lines; }
    const StyleTable<IconRecord>& iconTable() const { return m_icons; }

    // The scale entry of a type code; {largest float, 0, 0} outside the table.
    const StyleScaleEntry& scaleEntry(std::uint32_t typeCode) const;
    std::size_t scaleTableSize() const { return m_scaleTable.size(); }
    // Coarse: drawn without detail at this scale.
    bool coarseAt(std::uint32_t id, float scale) const { return scaleEntry(id).labelScale < scale; }

    // The style whose pen is selected into the pass's DC; 0 = none.
    std::uint16_t cachedStyleId = 0;

    // The casing of a line (the only line of a single-pass style).
    void drawCasing(mapdisplay::MapPaintPass& pass, std::uint32_t id, const POINT* points, std::size_t count);
    // The centre line of a two-pass style; false when nothing is drawn.
    bool drawCentreLine(
        mapdisplay::MapPaintPass& pass, std::uint32_t id, const POINT* points, std::size_t count);
    // A road band of two sides in detail, or the world line with the thin
    // pen when coarse.
    void drawRoadShape(mapdisplay::MapPaintPass& pass, bool filled, std::uint32_t id,
        const std::vector<POINT>& sideA, const std::vector<POINT>& sideB, const std::vector<IntPoint>& world);
    // One pass of a styled polyline through the shape drawer; true when no
    // second pass is needed.
    bool drawPolylineWithStyle(mapdisplay::MapPaintPass& pass, const POINT* points, std::size_t count,
        std::uint32_t id, std::uint32_t phase);

    // The element drawers of the painter. `phase` is 0 for the casings and
    // labels and 1 for the centre lines; each answers true when the element
    // asks for a second pass.
    bool paintLineElement(mapdisplay::MapPaintPass& pass, const StyledElement& e, std::uint16_t countryKey,
        std::uint32_t phase);
    bool paintPointListElement(mapdisplay::MapPaintPass& pass, const StyledElement& e,
        std::uint16_t countryKey, std::uint32_t phase);
    bool paintPointElement(mapdisplay::MapPaintPass& pass, const StyledElement& e);
    bool paintAreaElement(mapdisplay::MapPaintPass& pass, const StyledElement& e);

    // The screen points of area outlines, shared by every style set; grown
    // by 1024 points beyond need, never shrunk.
    static std::vector<POINT>& areaPointBuffer();

private:
    // The widening factor of the pass, or 0 when lines are drawn unwidened.
    int wideningFactor(mapdisplay::MapPaintPass& pass, std::uint32_t id) const;

    StyleTable<LineStyle> m_lines;
    StyleTable<IconRecord> m_icons;
    StyleTable<TextStyleRecord> m_texts;
    StyleTable<AreaStyle> m_areas;
    std::uint32_t m_background = 0xFFFFFF;
    std::vector<StyleScaleEntry> m_scaleTable;
};

// The grey that stands for an area colour on a monochrome device: levels
// from 64 (black) to 255 (white).
COLORREF monochromeGrey(COLORREF colour);

class MapStyleFactory final : public IMapStyleFactory {
public:
    IMapStyle* createStyle() override;
};
