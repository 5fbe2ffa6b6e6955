// Background raster files: the input is a raster file. Loads it as the
// level list would (memory-mapped, 8192-byte pages), draws it through a
// plan view, and walks every cell's polygon group into a memory DC.
#include "fuzz/fuzzroot.h"

#include "mapdata/cache/blockcache.h"
#include "mapdisplay/backgroundraster.h"
#include "mapdisplay/projection.h"
#include "platform/ui/gdi.h"

namespace {

constexpr const WCHAR* kFile = u"\\maps\\fuzz.iso";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    fuzz::putDeviceFile(kFile, data, size);
    const BlockCacheHandle cache = BlockCache::create(16);
    if (!cache)
        return 0;
    CachedFileHandle file;
    cache->openMapped(file, 0, kFile, 2, 0, 1, BackgroundRaster::kPageBytes);
    if (!file)
        return 0;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = dc ? CreateCompatibleBitmap(dc, 64, 64) : nullptr;
    HGDIOBJ old = bitmap ? SelectObject(dc, bitmap) : nullptr;
    {
        BackgroundRaster raster;
        if (raster.load(file) && dc) {
            fuzz::reachedOpen();
            // A view of the whole world, then every cell on its own.
            PlanProjection view(IntBox { -18000000, -9000000, 18000000, 9000000 });
            view.setCentre(IntPoint { 0, 0 });
            view.setSize(64, 64);
            view.setScale(400000.0);
            raster.draw(dc, RECT { 0, 0, 63, 63 }, view);
            for (std::uint32_t offset : raster.cells()) {
                if (offset % 8 == 0)
                    raster.drawPolygonGroup(dc, &view, offset / 8);
            }
        }
    }
    if (old)
        SelectObject(dc, old);
    if (bitmap)
        DeleteObject(bitmap);
    if (dc)
        DeleteDC(dc);
    static_cast<void>(cache->closeFile(file));
    return 0;
}
