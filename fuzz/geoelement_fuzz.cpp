// Geo elements: the first 16 bytes are the index record (its byte 11 the type
// letter), the next byte the coordinate mode, the rest the data page. Builds
// the element over the page and runs every operation on it.
#include "fuzz/fuzzroot.h"

#include "mapdata/engine/geoelement.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 17)
        return 0;
    std::vector<std::uint8_t> record(data, data + 16);
    std::vector<std::uint8_t> page(data + 17, data + size);
    GeoElementHandle e = GeoElement::create(record.data(), page.data(), page.size(), data[16] & 1);
    if (!e)
        return 0;
    fuzz::reachedOpen();
    static_cast<void>(e->recordWord() + e->recordCode());
    const IntBox* box = e->box();
    static_cast<void>(e->hitTest(*box));
    static_cast<void>(e->hitTest({ box->lowerX - 10, box->lowerY - 10, box->upperX + 10, box->upperY + 10 }));
    std::uint32_t n = e->pointCount();
    static_cast<void>(e->pointAt(n));
    static_cast<void>(e->pointAt(n / 2));
    std::vector<std::uint8_t> copy(page.size() + 1);
    static_cast<void>(e->copyData(copy.data()));
    std::vector<IntPoint> points;
    e->points(points);
    return 0;
}
