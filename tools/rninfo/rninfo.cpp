// rninfo PROFILE.rd [--level L] [--snap X Y] [--box X1 Y1 X2 Y2]: opens a road
// network as route calculation does (without a map engine) and prints what
// it holds. The profile's folder is the device root, so its relative names
// resolve there; containers beside it are read when the profile says "Sfs".
// Coordinates are degrees (x longitude, y latitude); --level chooses the
// level of --snap and --box (default 0). All lines are tab-separated.
//
// Without --snap or --box: one line per level
//   level, store (sep, locked, mapped), page size, pages, crossings,
//   separated|joined, packed|expanded, optimization start (or "none"),
//   x1, y1, x2, y2
// and one line per link table: name, open|closed, rows.
//
// --snap X Y: the nearest crossing within 2000 m: one line
//   page, offset, id, x, y, distance in metres
// then one line per link of it
//   index, segment id, length, direction code, road type, target page:offset,
//   reverse index
// or "no crossing within 2000 m" and exit status 1.
//
// --box X1 Y1 X2 Y2: one line per crossing in the box
//   page, offset, id, x, y, link count
// and a last line with the count.
//
// A profile that cannot be opened (missing, a folder; a missing one is not
// created): "rninfo: PATH: no such file" on stderr and exit status 2; one
// that is read and refused: "rninfo: PATH: cannot open road network" and
// exit status 1; one refused as damaged, or a page found damaged while
// reading: "rninfo: PATH: damaged road network: FILE" and exit status 1.
#include "foundation/geometry.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "roadnet/roadnetwork.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <cerrno>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

using tools::parseFloat;

namespace {

const char kUsage[] = "usage: rninfo PROFILE.rd [--level L] [--snap X Y] [--box X1 Y1 X2 Y2]\n";

int usage(const char* fault) { return tools::usageError("rninfo", kUsage, "%s", fault); }

int usage(int argc, char** argv, int i)
{
    return usage(
        tools::argumentFault(argc, argv, i, { { "--level", 1 }, { "--snap", 2 }, { "--box", 4 } }).c_str());
}

const char* storeKind(LockedPageStore* store)
{
    if (dynamic_cast<SepPageStore*>(store))
        return "sep";
    if (dynamic_cast<MappedPageStore*>(store))
        return "mapped";
    return "locked";
}

void printLevels(RoadNetwork& network)
{
    for (std::uint16_t level = 0; level < network.levelCount(); ++level) {
        LockedPageStore* store = network.store(level);
        const FloatBox box = store->box();
        std::string start = "none";
        if (store->optimizationStart() != 0xFFFFFFFF)
            start = std::to_string(store->optimizationStart());
        std::printf("%u\t%s\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%s\t%s\t%s\t%.6f\t%.6f\t%.6f\t%.6f\n",
            unsigned(level), storeKind(store), store->pageSize(), network.pageCount(level),
            store->crossingCount(), store->separated() ? "separated" : "joined",
            store->packed() ? "packed" : "expanded", start.c_str(), double(box.lowerX), double(box.lowerY),
            double(box.upperX), double(box.upperY));
    }
    const std::pair<const char*, const FsrTable*> tables[]
        = { { "linkToSegments", &network.linkToSegmentsTable() },
              { "segmentToLinks", &network.segmentToLinksTable() } };
    for (const auto& [name, table] : tables) {
        std::printf("%s\t%s\t%" PRIu32 "\n", name, table->isOpen() ? "open" : "closed",
            table->isOpen() ? table->recordCount() : 0);
    }
}

int snap(RoadNetwork& network, std::uint16_t level, FloatPoint point)
{
    CrossingState state;
    state.reset();
    state.point = point;
    state.radius = 2000.0F;
    state.level = level;
    if (!network.snapToCrossing(state)) {
        std::printf("no crossing within 2000 m\n");
        return 1;
    }
    const CrossingHandlePtr crossing = network.crossingAt(state.crossing);
    if (!crossing || !crossing->isValid()) {
        std::printf("no crossing within 2000 m\n");
        return 1;
    }
    const FloatPoint at = crossing->position();
    std::printf("%u\t%u\t%d\t%.6f\t%.6f\t%" PRId64 "\n", unsigned(state.crossing.page),
        unsigned(state.crossing.offset), int(crossing->crossingId()), double(at.x), double(at.y),
        std::int64_t(geoDistance(point, at.x, at.y)));
    const roadnet::RecordCursor& cursor = crossing->cursor();
    const LinkIteratorPtr link = network.makeLinkIterator(*crossing, 0, 0);
    for (; link && link->isValid(); link->next()) {
        const std::uint32_t i = link->indexWord();
        const PagePosition target = linkTarget(cursor.record(), i);
        std::printf("%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%" PRIu32 "\t%u:%u\t%" PRIu32 "\n",
            i, link->segmentId(), link->length(), directionCode(cursor.record(), i),
            roadType(cursor.record(), i), unsigned(target.page), unsigned(target.offset),
            link->reverseIndex());
    }
    return 0;
}

int box(RoadNetwork& network, std::uint16_t level, const FloatBox& query)
{
    std::uint32_t count = 0;
    const CrossingHandlePtr crossing = network.crossingsInBox(query, level);
    for (; crossing && crossing->isValid(); crossing->next()) {
        const LinkRef ref = crossing->ref();
        const FloatPoint at = crossing->position();
        std::printf("%u\t%u\t%d\t%.6f\t%.6f\t%" PRIu32 "\n", unsigned(ref.page), unsigned(ref.offset),
            int(crossing->crossingId()), double(at.x), double(at.y), crossing->linkCount());
        ++count;
    }
    std::printf("%" PRIu32 "\n", count);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* file = nullptr;
    long level = 0;
    bool doSnap = false;
    bool doBox = false;
    FloatPoint point {};
    FloatBox query {};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs(
                "Prints the levels and link tables of a road network, the nearest crossing to a point\n"
                "(--snap) or the crossings in a box (--box); coordinates in degrees.\n"
                "Exit status: 0 printed, 1 no crossing found or the network was refused, 2 usage\n"
                "error or the profile cannot be opened.\n",
                stdout);
            return 0;
        }
        if (arg == "--level" && i + 1 < argc) {
            char* end = nullptr;
            level = std::strtol(argv[i + 1], &end, 10);
            if (*end != '\0' || level < 0 || level > 7)
                return usage(argc, argv, i);
            ++i;
        } else if (arg == "--snap" && i + 2 < argc) {
            if (!parseFloat(argv[i + 1], point.x) || !parseFloat(argv[i + 2], point.y))
                return usage(argc, argv, i);
            doSnap = true;
            i += 2;
        } else if (arg == "--box" && i + 4 < argc) {
            if (!parseFloat(argv[i + 1], query.lowerX) || !parseFloat(argv[i + 2], query.lowerY)
                || !parseFloat(argv[i + 3], query.upperX) || !parseFloat(argv[i + 4], query.upperY))
                return usage(argc, argv, i);
            doBox = true;
            i += 4;
        } else if (arg.rfind("--", 0) == 0 || file) {
            return usage(argc, argv, i);
        } else {
            file = argv[i];
        }
    }
    if (!file)
        return usage("missing PROFILE.rd");
    if (doSnap && doBox)
        return usage("--snap and --box exclude each other");

    std::u16string profile;
    std::string hostPath;
    if (!tools::useFileFolderAsRoot(file, profile, &hostPath)) {
        std::fprintf(stderr, "rninfo: %s: the name cannot be used on the device\n", file);
        return 2;
    }
    if (const char* problem = tools::fileProblem(hostPath, false)) {
        std::fprintf(stderr, "rninfo: %s: %s\n", file, problem);
        return 2;
    }
    platform::cesfs::registerModule();
    clearDamagedFile();
    // One line naming the damaged file of a network refused as damaged, or
    // of a page found damaged while reading.
    const auto damaged = [&]() {
        const std::u16string damage = lastDamagedFile();
        if (damage.empty())
            return false;
        std::fprintf(
            stderr, "rninfo: %s: damaged road network: %s\n", file, platform::toUtf8(damage).c_str());
        return true;
    };
    const RoadNetworkPtr network = RoadNetwork::create(profile.c_str(), EngineIntfPtr());
    if (!network) {
        if (!damaged())
            std::fprintf(stderr, "rninfo: %s: cannot open road network\n", file);
        return 1;
    }
    int status = 0;
    if (doSnap)
        status = snap(*network, std::uint16_t(level), point);
    else if (doBox)
        status = box(*network, std::uint16_t(level), query);
    else
        printLevels(*network);
    std::fflush(stdout);
    return damaged() ? 1 : status;
}
