// mapinfo [--root DIR] MAP [--box X1 Y1 X2 Y2] [--element ID]
// Opens one map (a ".lvl" level list or the map's base path) and prints what
// it holds: its header, the elements in a box, or one element in full.
#include "foundation/byteio.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/coordinates.h"
#include "mapdata/engine/recordcursor.h"
#include "mapdata/storage/mapdatabase.h"
#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "tools/common/hostfile.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* const kUsage = "usage: mapinfo [--root DIR] MAP [--box X1 Y1 X2 Y2] [--element ID]\n";

std::string utf8(const std::u16string& text) { return platform::toUtf8(text); }

bool parseId(const char* text, std::uint32_t& out)
{
    char* end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 0);
    if (!*text || *end || errno || v > 0xFFFFFFFFull || *text == '-')
        return false;
    out = std::uint32_t(v);
    return true;
}

bool parseDegrees(const char* text, float& out)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (!*text || *end || errno || !(v >= -360.0 && v <= 360.0))
        return false;
    out = float(v);
    return true;
}

void printBox(const FloatBox& b) { std::printf("%g,%g,%g,%g", b.lowerX, b.lowerY, b.upperX, b.upperY); }

std::string nameOf(MapDatabase& db, std::uint32_t offset)
{
    std::u16string name;
    return db.namesQuery(offset, name) ? utf8(name) : std::string();
}

std::string joined(const std::vector<std::u16string>& list)
{
    std::string out;
    for (const std::u16string& s : list) {
        if (!out.empty())
            out += '|';
        out += utf8(s);
    }
    return out.empty() ? "-" : out;
}

std::string numbers(const HouseNumberArray& side)
{
    std::string out;
    for (const HouseNumber& h : side) {
        if (!out.empty())
            out += ",";
        out += std::to_string(h.number);
        if (h.suffix)
            out += char(h.suffix);
    }
    return out.empty() ? "-" : out;
}

void summary(MapDatabase& db)
{
    FloatBox bounds {};
    std::printf("bounds\t");
    printBox(db.boundingBox(bounds));
    std::printf("\n");
    std::printf("version\t%" PRIu32 "\n", db.index().version());
    std::printf("coordinateMode\t%" PRIu32 "\n", db.coordinateMode());
    std::printf("searchLevel\t%" PRIu32 "\n", db.searchLevel());
    std::printf("datasetTables\t%d\n", db.hasDatasetTables() ? 1 : 0);
    std::printf("names\t%d\n", db.hasNames() ? 1 : 0);
    std::printf("houseNumbers\t%d\n", db.hasHouseNumbers() ? 1 : 0);
}

int box(MapDatabase& db, const FloatBox& area)
{
    int found = 0;
    for (AreaCursor c = db.areaCursor(toIntBox(area)); c.isValid(); c.next()) {
        const std::uint8_t* record = c.records().record();
        std::printf("0x%08X\t%c\t%d\t%u\t%u\t%s\t", c.position(), char(record[11]), elementKind(record[11]),
            unsigned(record[10]), unsigned(c.records().group()),
            nameOf(db, c.records().nameOffset()).c_str());
        printBox(toFloatBox(c.elementBox()));
        std::printf("\n");
        ++found;
    }
    return found ? 0 : 1;
}

int element(MapDatabase& db, std::uint32_t id)
{
    RetrievalEngine::MapElementHandle e;
    if (!db.elementById(e, id)) {
        std::fprintf(stderr, "mapinfo: no element 0x%08X\n", id);
        return 1;
    }
    const ElementData data = db.elementDataAt(id);
    std::printf("element\t0x%08X\n", id);
    std::printf("name\t%s\n", data.element ? nameOf(db, data.record.nameOffset()).c_str() : "");
    std::vector<std::u16string> list;
    static_cast<void>(db.nameAlternatives(id, list));
    std::printf("alternatives\t%s\n", joined(list).c_str());
    static_cast<void>(db.namePrefixes(id, list));
    std::printf("prefixes\t%s\n", joined(list).c_str());
    std::printf("kind\t%d\n", int(e->kind()));
    std::printf("priority\t%u\n", unsigned(e->priority()));
    std::printf("group\t%u\n", unsigned(e->groupNumber()));
    std::printf("attributes\t0x%08X\n", e->attributeWord());
    std::printf("areaCookie\t%" PRId32 "\n", std::int32_t(e->areaCookie(0xFFFFFFFF)));
    const std::u16string& postal = e->postalCode();
    std::printf("postalCode\t%s\n", postal.empty() ? "-" : utf8(postal).c_str());
    std::printf("countryCode\t%u\n", unsigned(e->countryCode()));
    std::printf("length\t%.1f\n", e->length());
    std::vector<FloatPoint> points;
    static_cast<void>(e->shapePoints(points));
    std::printf("points");
    for (const FloatPoint& p : points)
        std::printf("\t%g,%g", p.x, p.y);
    std::printf("\n");
    RetrievalEngine::EntryPointList entries;
    std::printf("entryPoints");
    if (e->entryPoints(entries)) {
        for (const auto& [a, b] : entries)
            std::printf("\t0x%08X 0x%08X", a, b);
    } else {
        std::printf("\t-");
    }
    std::printf("\n");
    HouseNumberInfo info;
    if (e->houseNumbers(info))
        std::printf("houseNumbers\t%s\t%s\n", numbers(info.side1).c_str(), numbers(info.side2).c_str());
    else
        std::printf("houseNumbers\t-\t-\n");
    std::vector<SignpostEntry> signs;
    if (e->signposts(signs)) {
        for (const SignpostEntry& s : signs)
            std::printf("signpost\t%" PRIu32 "\t%s\t%s\n", s.value, s.code.c_str(), utf8(s.text).c_str());
    } else {
        std::printf("signpost\t-\n");
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("  opens a map from its level list (.lvl) or its base path; without --root\n"
                       "  the folder of MAP is the device root, with it MAP is a device path.\n"
                       "  Prints the bounds and index header, or with --box (degrees) one line per\n"
                       "  element whose box meets it (id, type, kind, priority, group, name, box),\n"
                       "  or with --element ID (decimal or 0x-hex) that element in full.\n"
                       "Exit status: 0 printed, 1 no element or the map cannot be opened, 2 error.\n",
                stdout);
            return 0;
        }
    }
    platform::cesfs::registerModule();
    const char* root = nullptr;
    const char* file = nullptr;
    bool hasBox = false, hasElement = false;
    FloatBox area {};
    std::uint32_t id = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--root" && i + 1 < argc && !root) {
            root = argv[++i];
        } else if (arg == "--box" && i + 4 < argc && !hasBox && parseDegrees(argv[i + 1], area.lowerX)
            && parseDegrees(argv[i + 2], area.lowerY) && parseDegrees(argv[i + 3], area.upperX)
            && parseDegrees(argv[i + 4], area.upperY)) {
            hasBox = true;
            i += 4;
        } else if (arg == "--element" && i + 1 < argc && !hasElement && parseId(argv[i + 1], id)) {
            hasElement = true;
            ++i;
        } else if (!file && !arg.starts_with("--")) {
            file = argv[i];
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (!file) {
        std::fputs(kUsage, stderr);
        return 2;
    }

    std::u16string device;
    if (root) {
        std::error_code ec;
        const std::filesystem::path host = std::filesystem::absolute(root, ec);
        if (ec || tools::hostKind(host.string()) != tools::HostKind::Folder) {
            std::fprintf(stderr, "mapinfo: %s: not a folder\n", root);
            return 2;
        }
        platform::setDeviceRoot(host.string());
        device = platform::fromUtf8(file);
    } else {
        std::error_code ec;
        const std::filesystem::path host = std::filesystem::absolute(file, ec);
        if (ec || !tools::useFileFolderAsRoot(host.string(), device)) {
            std::fprintf(stderr, "mapinfo: %s: the name cannot be used on the device\n", file);
            return 2;
        }
    }

    BlockCacheHandle cache = BlockCache::create(4096);
    if (!cache) {
        std::fputs("mapinfo: out of memory\n", stderr);
        return 2;
    }
    MapDatabasePtr db = MapDatabase::create(cache);
    if (!db || !db->open(device)) {
        std::fprintf(stderr, "mapinfo: %s: the map cannot be opened\n", file);
        return 1;
    }
    int status = 0;
    if (hasBox)
        status = box(*db, area);
    if (hasElement && status == 0)
        status = element(*db, id);
    if (!hasBox && !hasElement)
        summary(*db);
    db->close();
    std::fflush(stdout);
    return status;
}
