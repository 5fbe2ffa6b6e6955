/*
 * Stands in for the drawing side of the map engine by registering fake styles, a painter and
 * cursors, and records what is asked of them. A style load checks only the file's signature, a
 * paint returns a preset result, and a cursor wraps the map's own area cursor. Mutexes guard the
 * lists of loads and paints.
 */
#include "testsupport/mapdata/fakemapdisplay.h"

#include "mapdata/engine/mapdatabase.h"
#include "platform/files/wstdio.h"

#include <cstring>
#include <new>

namespace testsupport {

namespace {

bool hasStyleSignature(const std::u16string& path)
{
    WFILE* file = _wfopen(path.c_str(), u"rb");
    if (!file)
        return false;
    char head[4] = {};
    // A file shorter than four bytes fails here; signatures RVS1 to RVS6 pass the test below.
    const bool read = fread(head, 1, 4, file) == 4;
    fclose(file);
    return read && std::memcmp(head, "RVS", 3) == 0 && head[3] >= '1' && head[3] <= '6';
}

class FakeStyle final : public IMapStyle {
public:
    explicit FakeStyle(FakeStyleLoader& loader)
        : m_loader(loader)
    {
    }

    bool load(const std::u16string& path) override
    {
        const bool ok = hasStyleSignature(path);
        m_loader.record(path, ok);
        return ok;
    }
    std::uint32_t backgroundColour() const override { return 0xFFFFFF; }

private:
    // Held by reference, so the loader must outlive the styles it creates.
    FakeStyleLoader& m_loader;
};

} // namespace

IMapStyle* FakeStyleLoader::createStyle() { return new (std::nothrow) FakeStyle(*this); }

std::vector<FakeStyleLoader::Load> FakeStyleLoader::loads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_loads;
}

void FakeStyleLoader::clearLoads()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loads.clear();
}

void FakeStyleLoader::record(const std::u16string& path, bool ok)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_loads.push_back({ path, ok });
}

std::int32_t FakeMapPainter::paint(
    MapPaintLevel& level, MapPaintPass& pass, float scale, PaintCallbacks* callbacks)
{
    {
        // The lock ends before m_during runs, so the hook can call members that take this mutex
        // without a deadlock. The record keeps addresses, which are valid only while the level's
        // objects and the pass live.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paints.push_back({ &level.map(), &level.styles(), &pass, scale, callbacks });
    }
    if (m_during)
        m_during(pass, callbacks);
    return m_paintResult;
}

std::int32_t FakeMapPainter::drawLine(MapPaintPass& pass, const std::vector<FloatPoint>&, std::int32_t)
{
    m_linePass = &pass;
    return m_lineResult;
}

FakeVisibleCursor::FakeVisibleCursor(MapDatabase& map, const IntBox& box)
    : m_cursor(map.areaCursor(box))
{
}

IVisibleCursor* FakeVisibleCursorFactory::openCursor(MapDatabase& map, const IntBox& box, float, IMapStyle&)
{
    return new (std::nothrow) FakeVisibleCursor(map, box);
}

ScopedFakeMapDisplay::ScopedFakeMapDisplay() { registerMapDisplay({ &styles, &painter, &cursors }); }

// The body runs before the members are destroyed, so the registration is replaced while its
// pointers still refer to live objects.
ScopedFakeMapDisplay::~ScopedFakeMapDisplay() { registerMapDisplay({}); }

// Sixteen bytes, the signature and twelve zeros, which is enough for hasStyleSignature to accept
// the file.
std::string fakeStyleBytes() { return std::string("RVS4", 4) + std::string(12, '\0'); }

} // namespace testsupport
