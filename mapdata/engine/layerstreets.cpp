#include "mapdata/engine/layerstreets.h"

#include "foundation/byteio.h"
#include "mapdata/engine/layerelement.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"
#include "mapdata/engine/recordcursor.h"
#include "mapdata/storage/coordinates.h"

#include <algorithm>

namespace RetrievalEngine {

namespace {

// A layer's street: bit 14 of the stored attribute word, or a point ("t")
// with a name.
bool isLayerStreet(const std::uint8_t* record)
{
    return (byteio::loadU32(record) & 0x4000u) != 0
        || (record[11] == 't' && byteio::loadU32(record + 12) != 0xFFFFFFFFu);
}

} // namespace

void addLayerAreaStreets(
    AreaStreetSet& out, std::uint32_t cookie, MapDatabase& base, const std::vector<MapDatabase*>& layers)
{
    FloatBox area {};
    base.areaBox(area, cookie);
    if (area.isEmpty())
        return;
    std::vector<std::uint32_t> cookies;
    static_cast<void>(base.areaElementIds(cookie, cookies));
    cookies.push_back(cookie);
    std::sort(cookies.begin(), cookies.end());
    cookies.erase(std::unique(cookies.begin(), cookies.end()), cookies.end());

    const IntBox box = toIntBox(area);
    // The gated reads are done; from here on only the map lock.
    MapLockGuard lock;
    for (MapDatabase* layer : layers) {
        std::uint32_t lastAccepted = 0;
        bool haveLast = false;
        for (AreaCursor c = layer->areaCursor(box); c.isValid(); c.next()) {
            if (!isLayerStreet(c.records().record()))
                continue;
            const std::uint32_t at = LayerElement::baseElementAt(base, toDegrees(c.elementBox().center()));
            if (at == 0xFFFFFFFFu)
                continue;
            const std::uint32_t own = std::uint32_t(base.lookupAttribute(at));
            // A run of streets of one area is looked up once.
            if (!haveLast || own != lastAccepted) {
                if (own >= 0xFFFFFFFEu || !std::binary_search(cookies.begin(), cookies.end(), own))
                    continue;
                lastAccepted = own;
                haveLast = true;
            }
            out.insert(c.records().group());
        }
    }
}

} // namespace RetrievalEngine
