// isodump: the header of a background raster file and, with --cells, what
// each cell's polygon group holds.
#include "mapdata/cache/blockcache.h"
#include "mapdisplay/backgroundraster.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Loads a raster file through the block cache, prints its header and, on request, walks the
// polygon group of each cell to count what it holds. The folder of FILE is made the device root
// first, because the cache opens files by device name. An unusable name or a failed open returns
// early, while a file that fails to load as a raster sets the status and still runs on to the
// closing of the handle.
const char* const kUsage = "usage: isodump FILE [--cells]\n";
const char* const kHelp = "Prints the header of a background raster file (\".iso\") as tab-separated\n"
                          "lines: box, cell size, maxPoints, cells and colours. With --cells, one\n"
                          "line per cell: index, offset, and the polygons and points its group walks\n"
                          "at every nesting level (\"-\" for an offset outside the file or not a\n"
                          "multiple of 8). Exits 1 for a file that is no raster or fails a check.\n";

} // namespace

int main(int argc, char** argv)
{
    const char* file = nullptr;
    bool cells = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::printf("%s%s", kUsage, kHelp);
            return 0;
        }
        if (std::strcmp(argv[i], "--cells") == 0) {
            cells = true;
        } else if (argv[i][0] == '-') {
            return tools::usageError("isodump", kUsage, "unknown option %s", argv[i]);
        } else if (!file) {
            file = argv[i];
        } else {
            return tools::usageError("isodump", kUsage, "too many arguments");
        }
    }
    if (!file)
        return tools::usageError("isodump", kUsage, "missing FILE");
    if (const char* problem = tools::fileProblem(file, false)) {
        std::fprintf(stderr, "isodump: %s: %s\n", file, problem);
        return 2;
    }
    std::u16string device;
    if (!tools::useFileFolderAsRoot(file, device)) {
        std::fprintf(stderr, "isodump: %s: the name cannot be used on the device\n", file);
        return 2;
    }
    // Creation can fail; the null test shares the "cannot open" message with the opening itself.
    BlockCacheHandle cache = BlockCache::create(64);
    CachedFileHandle handle;
    if (!cache || !cache->openMapped(handle, 0, device.c_str(), 2, 0, 1, BackgroundRaster::kPageBytes)) {
        std::fprintf(stderr, "isodump: %s: cannot open\n", file);
        return 2;
    }
    int status = 0;
    {
        // The raster is loaded from handle, so this block ends its life before the file is closed
        // below.
        BackgroundRaster raster;
        if (!raster.load(handle)) {
            std::fprintf(stderr, "isodump: %s: not a raster: %s\n", file, raster.loadError());
            // Kept as a status instead of a return, so that the handle is closed on this path as
            // well.
            status = 1;
        } else {
            std::printf("box\t%.6f\t%.6f\t%.6f\t%.6f\n", double(raster.x0()), double(raster.y0()),
                double(raster.x1()), double(raster.y1()));
            std::printf("cell\t%.6f\t%.6f\n", double(raster.cellWidth()), double(raster.cellHeight()));
            std::printf("maxPoints\t%" PRId32 "\n", raster.maxPoints());
            std::printf("cells\t%zu\n", raster.cells().size());
            std::printf("colours");
            // One line with a field per colour. A COLORREF has red in its lowest byte, so pure red
            // prints as 0x0000FF.
            for (COLORREF colour : raster.colours())
                std::printf("\t0x%06X", unsigned(colour));
            std::printf("\n");
            if (cells) {
                for (std::size_t i = 0; i < raster.cells().size(); ++i) {
                    const std::uint32_t offset = raster.cells()[i];
                    // Cells hold byte offsets, while the group calls take units of 8 bytes: 24 is
                    // unit 3. An offset of 20 would be cut to unit 2 and walk the wrong data, so
                    // it is printed with dashes and skipped.
                    if (offset % 8 != 0 || !raster.unitInFile(offset / 8)) {
                        std::printf("%zu\t%" PRIu32 "\t-\t-\n", i, offset);
                        continue;
                    }
                    // Declared inside the loop, so the totals of one cell do not run into the
                    // next.
                    BackgroundRaster::GroupCounts counts;
                    // Called with null for the first two arguments, for the sake of the totals it
                    // leaves in counts.
                    raster.drawPolygonGroup(nullptr, nullptr, offset / 8, &counts);
                    std::printf("%zu\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu64 "\n", i, offset, counts.polygons,
                        counts.points);
                }
            }
        }
    }
    // The result is dropped on purpose; the exit status is already settled by then.
    static_cast<void>(cache->closeFile(handle));
    std::fflush(stdout);
    return status;
}
