// Box cursors over a map's spatial index for drawing and picking. Each walks
// the index records below a world box in index order (RecordCursor, whose
// walk is bounded against corrupt trees) and stands only on elements whose
// own box meets the world box and that pass its filter:
//
//   paint cursor    visible at the scale, exactly the query's level (higher
//                   levels are recorded), not shrinking to one pixel unless
//                   it is a point (in the perspective view: to one pixel of
//                   the screen and of the plan, since the corners of a box
//                   that lie behind the eye all show at one place below the
//                   window while the element passes before it);
//   street cursor   exactly the query's level;
//   visible cursor  visible at the scale.
//
// Visibility is decided on the record's type code before the element is
// built. Opening and every step take the map lock; between steps other
// threads may load map data. Cursors are values: a copy holds its own
// references to the pages and the element.
#pragma once

#include "mapdata/engine/mapdisplay.h"
#include "mapdata/engine/recordcursor.h"
#include "mapdata/storage/coordinates.h"

#include <cstdint>
#include <utility>

class MapDatabase;
class MapStyle;
class PerspectiveProjection;
class Projection;

namespace mapdisplay {

enum class ElementClass : std::uint8_t { point, line, area };
// By type letter: 't' a point, 'y' and 'z' an area, anything else a line.
ElementClass elementClassOf(std::uint8_t typeLetter);

// The level query of a paint cursor: what it looks for and what it saw of
// the levels above.
struct LevelQuery {
    IntBox box {};
    std::uint8_t level = 0;
    // The highest level of a visible element seen (starts at `level`).
    std::uint8_t highest = 0;
    // The smallest level above `level` seen; 255 while none.
    std::uint8_t next = 255;
};

class ElementCursor {
public:
    ElementCursor() = default;

    // Visible at `scale` under `styles`, of exactly `query.level` and larger
    // than a pixel under `view` unless a point. `query.highest` and
    // `query.next` are reset and then track the levels above.
    [[nodiscard]] static ElementCursor openPaint(MapDatabase& map, const LevelQuery& query, float scale,
        const MapStyle& styles, const Projection& view);
    // Every element of `level` in the box.
    [[nodiscard]] static ElementCursor openStreets(MapDatabase& map, const IntBox& box, std::uint8_t level);
    // Every element visible at `scale` under `styles` in the box.
    [[nodiscard]] static ElementCursor openVisible(
        MapDatabase& map, const IntBox& box, float scale, const MapStyle& styles);

    bool isValid() const { return m_records.isValid(); }
    void next();

    // The current element's id, its record and geometry (valid only).
    std::uint32_t position() const { return m_records.position(); }
    const std::uint8_t* record() const { return m_records.record(); }
    const GeoElementHandle& element() const { return m_element; }
    const IntBox& elementBox() const { return m_elementBox; }
    std::uint32_t attributes() const;
    std::uint16_t typeCode() const { return m_records.group(); }
    std::uint8_t level() const;
    std::uint8_t typeLetter() const;
    // The paint cursor's query with the levels seen so far.
    const LevelQuery& query() const { return m_query; }

    // Drops the element, the pages and the walk.
    void close();

private:
    enum class Filter : std::uint8_t { paint, street, visible };

    void open(MapDatabase& map, const IntBox& box);
    // Stands on the first record from the current one on that passes, or
    // ends.
    void settle();
    // The tests on the record alone; false rejects it before it is built.
    bool recordPasses();
    bool elementPasses() const;

    Filter m_filter = Filter::street;
    RecordCursor m_records;
    PageCursor m_dataPage;
    GeoElementHandle m_element;
    IntBox m_elementBox {};
    CachedFileHandle m_dataFile;
    std::uint32_t m_coordinateMode = 0;
    LevelQuery m_query;
    float m_scale = 0.0f;
    const MapStyle* m_styles = nullptr;
    const Projection* m_view = nullptr;
    // m_view when it is the perspective view.
    const PerspectiveProjection* m_tilted = nullptr;
};

// The engine's visible-element cursor (the map list's element search),
// registered with the map display.
class VisibleCursor final : public IVisibleCursor {
public:
    explicit VisibleCursor(ElementCursor cursor)
        : m_cursor(std::move(cursor))
    {
    }
    bool isValid() const override { return m_cursor.isValid(); }
    void next() override { m_cursor.next(); }
    std::uint32_t position() const override { return m_cursor.position(); }
    const std::uint8_t* record() const override { return m_cursor.record(); }
    const GeoElementHandle& element() const override { return m_cursor.element(); }

private:
    ElementCursor m_cursor;
};

class VisibleCursorFactory final : public IVisibleCursorFactory {
public:
    // `styles` must be a MapStyle: the map display registers its style
    // factory together with this one.
    IVisibleCursor* openCursor(MapDatabase& map, const IntBox& box, float scale, IMapStyle& styles) override;
};

} // namespace mapdisplay
