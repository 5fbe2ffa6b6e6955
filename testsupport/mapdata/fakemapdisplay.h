// Stand-ins for the map display's parts that the engine's map list uses:
//   FakeStyleLoader    style objects that load a file whose first four bytes
//                      are "RVS1" to "RVS6", recording every load;
//   FakeMapPainter     records each paint; line drawing answers a set value;
//   FakeVisibleCursor  the area cursor over the box: every element passes.
// ScopedFakeMapDisplay registers all three for its scope. Tools that open
// map sets before the map display exists register a FakeStyleLoader.
#pragma once

#include "mapdata/engine/mapdisplay.h"
#include "mapdata/engine/recordcursor.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace testsupport {

class FakeStyleLoader final : public IMapStyleFactory {
public:
    struct Load {
        std::u16string path;
        bool ok;
    };

    IMapStyle* createStyle() override;

    std::vector<Load> loads() const;
    void clearLoads();
    // Records one load; called by the style objects.
    void record(const std::u16string& path, bool ok);

private:
    mutable std::mutex m_mutex;
    std::vector<Load> m_loads;
};

class FakeMapPainter final : public IMapPainter {
public:
    struct Paint {
        MapDatabase* map;
        IMapStyle* styles;
        MapPaintPass* pass;
        float scale;
        PaintCallbacks* callbacks;
    };

    std::int32_t paint(
        MapPaintLevel& level, MapPaintPass& pass, float scale, PaintCallbacks* callbacks) override;
    std::int32_t drawLine(
        MapPaintPass& pass, const std::vector<FloatPoint>& points, std::int32_t styleIndex) override;

    void setPaintResult(std::int32_t result) { m_paintResult = result; }
    // Runs inside every paint after it is recorded, with the pass and the
    // callbacks the painter was given (a painter reports through them).
    void setDuringPaint(std::function<void(MapPaintPass&, PaintCallbacks*)> hook)
    {
        m_during = std::move(hook);
    }
    void setLineResult(std::int32_t result) { m_lineResult = result; }
    const std::vector<Paint>& paints() const { return m_paints; }
    // The pass of the last line drawn; null before.
    MapPaintPass* linePass() const { return m_linePass; }

private:
    std::int32_t m_paintResult = 1;
    std::int32_t m_lineResult = 0;
    std::mutex m_mutex; // guards m_paints for painting threads
    std::vector<Paint> m_paints;
    std::function<void(MapPaintPass&, PaintCallbacks*)> m_during;
    MapPaintPass* m_linePass = nullptr;
};

class FakeVisibleCursor final : public IVisibleCursor {
public:
    FakeVisibleCursor(MapDatabase& map, const IntBox& box);

    bool isValid() const override { return m_cursor.isValid(); }
    void next() override { m_cursor.next(); }
    std::uint32_t position() const override { return m_cursor.position(); }
    const std::uint8_t* record() const override { return m_cursor.records().record(); }
    const GeoElementHandle& element() const override { return m_cursor.element(); }

private:
    AreaCursor m_cursor;
};

class FakeVisibleCursorFactory final : public IVisibleCursorFactory {
public:
    IVisibleCursor* openCursor(MapDatabase& map, const IntBox& box, float scale, IMapStyle& styles) override;
};

// Registers the three fakes while it lives; registers none again after.
class ScopedFakeMapDisplay {
public:
    ScopedFakeMapDisplay();
    ~ScopedFakeMapDisplay();
    ScopedFakeMapDisplay(const ScopedFakeMapDisplay&) = delete;
    ScopedFakeMapDisplay& operator=(const ScopedFakeMapDisplay&) = delete;

    FakeStyleLoader styles;
    FakeMapPainter painter;
    FakeVisibleCursorFactory cursors;
};

// Writes a style library file that FakeStyleLoader accepts.
std::string fakeStyleBytes();

} // namespace testsupport
