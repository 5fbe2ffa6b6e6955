// mapinfo [--root DIR] MAP [--layer PATH]... [--box X1 Y1 X2 Y2] [--element ID] [--molecule ID]
//         [--cities PREFIX [--country N] [--state N] [--alternatives]] [--areas [COOKIE]]
//         [--levels] [--scale S] [--route-point X Y [--link ID] | --route-point-element ID]
//         [--search TEXT (--area COOKIE | --postal CODE | --box X1 Y1 X2 Y2 | --around X Y R)
//          [--max N] [--groups]]
// Opens one map (a ".lvl" level list or the map's base path) and prints what
// it holds: its header, the elements in a box, one element in full, one
// street (geo molecule) with its elements and house numbers, the cities by name, the area tree or one area.
// --levels and --scale open a map set through the engine, as the program does, and print its levels or the
// level a display scale chooses. --layer adds a named layer to the engine (MAP then a level list): the
// box, the street search and the molecule then include the layers' elements, their ids tagged with the layer.
// --route-point and --route-point-element print the route point the route calculation makes of coordinates
// or of an element, through the engine.
#include "foundation/byteio.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/citysearch.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/recordcursor.h"
#include "mapdata/engine/retrievalengineimpl.h"
#include "mapdata/storage/coordinates.h"
#include "platform/files/devicepath.h"
#include "platform/files/deviceroot.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"
#include "routecalc/calc/routepoint.h"
#include "testsupport/mapdata/fakemapdisplay.h"
#include "tools/common/hostfile.h"
#include "tools/common/usage.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Leads the --help text and goes with each usage error. An option added to the parser in main has
// to be added here too, and to the table of option names and value counts that main hands to
// tools::argumentFault.
const char* const kUsage
    = "usage: mapinfo [--root DIR] MAP [--layer PATH]... [--box X1 Y1 X2 Y2] [--element ID] [--molecule ID]\n"
      "               [--cities PREFIX [--country N] [--state N] [--alternatives]]\n"
      "               [--areas [COOKIE]] [--levels] [--scale S]\n"
      "               [--route-point X Y [--link ID] | --route-point-element ID]\n"
      "               [--search TEXT (--area COOKIE | --postal CODE | --box X1 Y1 X2 Y2\n"
      "                | --around X Y R) [--max N] [--groups]]\n";

// Text from the map is UTF-16, while each printed line is built from narrow strings, so names and
// paths pass through here on their way to printf.
std::string utf8(const std::u16string& text) { return platform::toUtf8(text); }

// Why the map at the device path cannot be opened at all, or null when there
// is something to read: the file itself, the ".dat" of its base path, or a
// container in its folder (the map falls back to those).
const char* mapProblem(const std::u16string& device)
{
    // Filled by mapDevicePath. The container search further down still needs it after a NotFound,
    // because it lists the parent folder of this host path.
    std::string host;
    const platform::PathStatus status = platform::mapDevicePath(device, host);
    if (status == platform::PathStatus::PathNotFound)
        return "no such folder";
    if (status == platform::PathStatus::Ok)
        return tools::fileProblem(host, false);
    // NotFound is the one status that goes on to the fallbacks below. There the folder can be
    // listed and may still hold the map in another form.
    if (status != platform::PathStatus::NotFound)
        return "cannot be reached";
    // A dot counts as the start of an extension only behind the last separator. "\map.lvl" has its
    // separator at 0 and its dot at 4, so it is cut to "\map" and tried as "\map.dat". In
    // "\a.b\map" the dot at 2 lies before the separator at 4, so the whole path is kept and
    // "\a.b\map.dat" is tried.
    const std::size_t cut = device.find_last_of(u"\\/");
    const std::size_t dot = device.find_last_of(u'.');
    std::u16string data = device.substr(
        0, dot != std::u16string::npos && (cut == std::u16string::npos || dot > cut) ? dot : device.size());
    std::string dataHost;
    if (platform::mapDevicePath(data + u".dat", dataHost) == platform::PathStatus::Ok)
        return nullptr;
    // With an error code the iterator's constructor does not throw on a folder that cannot be
    // listed. It gives the end iterator, the loop body does not run, and the result is "no such
    // file".
    std::error_code ec;
    for (const auto& entry :
        std::filesystem::directory_iterator(std::filesystem::path(host).parent_path(), ec)) {
        std::string ext = entry.path().extension().string();
        // Lower case lets ".SFS" match as well. The lambda takes an unsigned char because
        // std::tolower has no defined result for a negative char, which bytes above 0x7F can be.
        std::transform(
            ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        // One container of whatever name is enough here. Its content is not looked at, so a
        // container without the wanted map passes this check and is left for the open call to
        // refuse, with exit status 1 instead of 2.
        if (ext == ".sfs")
            return nullptr;
    }
    return "no such file";
}

// Reads an unsigned 32-bit number and writes `out` only on success, so a caller's default survives
// a refused text. Main relies on this for the optional cookie of --areas, where a failed parse is
// no error.
bool parseId(const char* text, std::uint32_t& out)
{
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look bad.
    errno = 0;
    // Base 0 takes the base from the prefix: "16" and "0x10" both give 16, and "020" gives 16 too,
    // since a leading zero means octal.
    const unsigned long long v = std::strtoull(text, &end, 0);
    // Refuses empty text, trailing characters as in "12x", overflow and values above 32 bits. The
    // minus sign needs its own test because strtoull accepts it and wraps the value around:
    // "-18446744073709551615" would come back as 1.
    if (!*text || *end || errno || v > 0xFFFFFFFFull || *text == '-')
        return false;
    out = std::uint32_t(v);
    return true;
}

// Reads a display scale from 0 to 1e9, both included. As in parseId, the whole text must be used
// up and `out` stays as it was on failure.
bool parseScale(const char* text, float& out)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    // The range test is written as a negation so that NaN fails it. strtod accepts "nan", and each
    // comparison with NaN is false, so a plain `v < 0.0 || v > 1e9` would let it through.
    if (!*text || *end || errno || !(v >= 0.0 && v <= 1e9))
        return false;
    out = float(v);
    return true;
}

// Reads one coordinate in degrees, from -360 to 360, with the same handling of NaN and trailing
// text as parseScale. When one value of a --box is bad, those before it are already stored, which
// does no harm because main then ends with a usage error.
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

// Coordinates from the map files print with five decimals, the files' own
// resolution (1e-5 degree), so two points a metre apart print apart.
void printBox(const FloatBox& b)
{
    std::printf(
        "%.5f,%.5f,%.5f,%.5f", double(b.lowerX), double(b.lowerY), double(b.upperX), double(b.upperY));
}

void printPoint(float x, float y) { std::printf("%.5f,%.5f", double(x), double(y)); }

// A failed lookup and an empty name look the same to the caller: both give an empty string, and
// the column stays blank.
std::string nameOf(MapDatabase& db, std::uint32_t offset)
{
    std::u16string name;
    return db.namesQuery(offset, name) ? utf8(name) : std::string();
}

// Joins names with "|" so that a list stays inside one tab-separated column. An empty list gives
// "-", which keeps the column visible. So does a list of only empty strings, since the test is on
// the joined text.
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

// Writes one side's house numbers separated by commas, each followed by its suffix character when
// that is not zero: 12 with the suffix 'a' and then 14 give "12a,14". A side without numbers gives
// "-".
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

// The default output: main calls it only when neither a query nor a mode option was given. Each
// line is a label, a tab and the value.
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

// One line per element of the map whose box meets the area; a layer's map
// gives the ids with its layer tag.
int boxLines(MapDatabase& db, const FloatBox& area, std::uint32_t layerTag)
{
    int found = 0;
    // The cursor works on the integer box of the map's own units, so the degrees are converted
    // first. It stands on its first element at once, hence the validity test comes before the
    // first call of next.
    for (AreaCursor c = db.areaCursor(toIntBox(area)); c.isValid(); c.next()) {
        const std::uint8_t* record = c.records().record();
        // The base map is listed with tag 0, and its ids are the plain positions. For a layer the
        // mask makes room for the tag. With the layout given in the help text, layer 2 has the tag
        // 0x28000000, so position 0x1234 prints as 0x28001234.
        const std::uint32_t id = layerTag
            ? (c.position() & RetrievalEngine::RetrievalEngineImpl::kLayerIdMask) | layerTag
            : c.position();
        // Byte 11 of the record is the type letter and byte 10 the priority. The letter is printed
        // as it is and also turned into the element's kind. The order of columns is the one the
        // help text promises, so a change here needs one there.
        std::printf("0x%08X\t%c\t%d\t%u\t%u\t%s\t", id, char(record[11]), elementKind(record[11]),
            unsigned(record[10]), unsigned(c.records().group()),
            nameOf(db, c.records().nameOffset()).c_str());
        printBox(toFloatBox(c.elementBox()));
        std::printf("\n");
        ++found;
    }
    return found;
}

// Lists the base map first and then each layer of the engine. The engine is null when the map was
// opened on its own, and then there are no layers to add. The status is 1 only if none of the maps
// had an element in the box.
int box(MapDatabase& db, const FloatBox& area, RetrievalEngine::RetrievalEngineImpl* engine)
{
    int found = boxLines(db, area, 0);
    if (engine) {
        // Layer ids are made from the layer's number with position 0, which leaves just the tag
        // for boxLines to merge in. A number without a database is passed over.
        for (const std::uint8_t number : engine->layerNumbers())
            if (MapDatabase* layer = engine->layerDatabase(number))
                found += boxLines(*layer, area, RetrievalEngine::RetrievalEngineImpl::layerId(number, 0));
    }
    return found ? 0 : 1;
}

// Prints one element as labelled lines, taking its fields from the element handle and its name
// from the raw record. It asks a single database, which with layers is the first level of the set,
// so `id` is an id of that map.
int element(MapDatabase& db, std::uint32_t id)
{
    RetrievalEngine::MapElementHandle e;
    if (!db.elementById(e, id)) {
        std::fprintf(stderr, "mapinfo: no element 0x%08X\n", id);
        return 1;
    }
    // The name offset sits in the raw record, not in the handle, hence the second lookup by the
    // same id. If it brings no element, the name line is printed with an empty value.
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
    // Printed as a signed number, so a cookie with all bits set appears as -1 here, whereas the
    // city and area output shows such a value as "-".
    std::printf("areaCookie\t%" PRId32 "\n", std::int32_t(e->areaCookie(0xFFFFFFFF)));
    const std::u16string& postal = e->postalCode();
    std::printf("postalCode\t%s\n", postal.empty() ? "-" : utf8(postal).c_str());
    std::printf("countryCode\t%u\n", unsigned(e->countryCode()));
    std::printf("length\t%.1f\n", e->length());
    std::vector<FloatPoint> points;
    // The result is dropped on purpose: the loop below prints whatever points the vector holds,
    // and with none the label stands alone on its line.
    static_cast<void>(e->shapePoints(points));
    std::printf("points");
    for (const FloatPoint& p : points) {
        std::printf("\t");
        printPoint(p.x, p.y);
    }
    std::printf("\n");
    RetrievalEngine::EntryPointList entries;
    std::printf("entryPoints");
    if (e->entryPoints(entries)) {
        // Each value holds the bits of a float in degrees.
        for (const auto& [a, b] : entries) {
            std::printf("\t");
            printPoint(std::bit_cast<float>(a), std::bit_cast<float>(b));
        }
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
    // Signposts take one line each, because every one has three fields of its own. The "-" line
    // appears only when the call returns false.
    if (e->signposts(signs)) {
        for (const SignpostEntry& s : signs)
            std::printf("signpost\t%" PRIu32 "\t%s\t%s\n", s.value, s.code.c_str(), utf8(s.text).c_str());
    } else {
        std::printf("signpost\t-\n");
    }
    return 0;
}

// The two highest values, 0xFFFFFFFE and 0xFFFFFFFF, are not printed as cookies but as "-". Both
// the city list and the parent lines of oneArea go through here, so they mark a missing area
// alike.
void printCookie(std::uint32_t cookie)
{
    if (cookie >= 0xFFFFFFFEu)
        std::printf("-");
    else
        std::printf("0x%08X", cookie);
}

// Prints one line per city found and returns 1 when there is none. Main passes 0 for a country or
// state that was not given on the command line.
int cities(MapDatabase& db, const std::u16string& prefix, std::uint32_t country, std::uint32_t state,
    bool alternatives)
{
    // The first search option decides whether alternative spellings and
    // contained names come too.
    SearchFilter filter = db.searchFilterCopy();
    // Only this option is changed; the others keep the values the database had, because the filter
    // starts as a copy of the one in force. It has to be set before searchCities is called for
    // this search to use it.
    filter.laterMatches = alternatives ? 1 : 0;
    db.setSearchFilter(filter);
    RetrievalEngine::CitySearchHandle search;
    db.searchCities(search, prefix, country, state);
    int found = 0;
    // The shape used by each search loop in the program: the handle may be null, a valid search
    // already stands on its first result, and next is called only after that result has been
    // handled.
    for (bool more = search && search->isValid(); more; more = search->next()) {
        TableResult result;
        search->current(result);
        // A result can hold one of several record types. Anything but a city, and a city pointer
        // that is null, is skipped and does not count towards the exit status.
        const CityRecordPtr* city = std::get_if<CityRecordPtr>(&result);
        if (!city || !*city)
            continue;
        const CityRecord& c = **city;
        std::printf("%s\t%s\t0x%08X\t", utf8(c.name()).c_str(), utf8(c.secondName()).c_str(), c.elementId());
        printCookie(std::uint32_t(c.areaCookie()));
        std::printf("\t%s\t", c.postalCode().empty() ? "-" : utf8(c.postalCode()).c_str());
        printBox(c.box());
        std::printf("\t%u\n", unsigned(c.type()));
        ++found;
    }
    return found ? 0 : 1;
}

// Prints one area of the tree. The "%*s" with an empty string writes depth * 2 blanks, so an area
// at depth 3 is indented by six and one at depth 0 starts in the first column.
void areaLine(MapDatabase& db, std::uint32_t cookie, int depth)
{
    std::u16string name;
    FloatBox box {};
    std::printf("%*s0x%08X\t%" PRId32 "\t%s\t", depth * 2, "", cookie, db.tables().areaLevel(cookie),
        utf8(db.areaName(name, cookie)).c_str());
    printBox(db.areaBox(box, cookie));
    std::printf("\n");
}

// The entity tree depth first from the root's children (newer layout), or
// the records of "EAreaI.fsr" below those whose parent is missing.
int areaTree(MapDatabase& db)
{
    DatasetTables& tables = db.tables();
    int printed = 0;
    // Holds the offsets or ids already printed. It keeps a record that is reachable by two ways
    // from being printed twice, and it ends the walk when records refer back to one another.
    std::set<std::uint32_t> seen;
    if (!tables.oldLayout()) {
        const AreaTree& tree = tables.areaTree();
        // A lambda cannot name itself, so it receives itself as `self` and passes that on with
        // each deeper call.
        auto walk = [&](auto&& self, std::uint32_t offset, int depth) -> void {
            const AreaRecord record = tree.recordAt(offset);
            for (std::uint32_t i = 0; record.exists() && i < record.childCount(); ++i) {
                const std::uint32_t child = record.child(i);
                // The depth limit is tested first, so a child that lies too deep is not entered in
                // `seen` and can still be printed when a shorter way leads to it.
                if (depth >= int(kMaxAreaWalk) || !seen.insert(child).second)
                    continue;
                // In this layout an area's cookie is twice its offset in the tree: the record at
                // offset 0x30 has the cookie 0x60. The recursion goes on with the offset, not with
                // the cookie.
                areaLine(db, child * 2, depth);
                ++printed;
                self(self, child, depth + 1);
            }
        };
        // Offset 0 is the root. It is not printed itself; its children form the outermost level at
        // depth 0.
        if (tree.isOpen())
            walk(walk, 0, 0);
        return printed ? 0 : 1;
    }
    // In the older layout a record names its parent, not its children, so one pass over the index
    // first turns the links around, and the walk below then goes from parents to children.
    std::map<std::int32_t, std::vector<std::int32_t>> children;
    std::vector<std::int32_t> roots;
    const FsrTable& index = tables.areaIndex();
    for (FsrCursor c = index.isOpen() ? index.recordAt(0) : FsrCursor(); c.valid(); c.next()) {
        AreaIndexRecord record;
        // A record that cannot be decoded is left out. Its children still have their own records,
        // and whether they become roots depends on the lookup of their parent below.
        if (!AreaIndexRecord::decode(FsrQuery(FsrCursorHolder(c, KeyCopyPtr()), index.columns()),
                tables.areaIndexLayout(), record))
            continue;
        AreaIndexRecord parent;
        // The parent is only looked up to learn whether it exists. A record with the parent 7 goes
        // under 7 when the index has a record 7, and otherwise starts a tree of its own.
        if (tables.areaIndexRecord(record.parent, parent))
            children[record.parent].push_back(record.id);
        else
            roots.push_back(record.id);
    }
    auto walk = [&](auto&& self, std::int32_t id, int depth) -> void {
        // The test stands at the entry of the walk here, not at the loop over the children, so the
        // roots are covered by `seen` as well.
        if (depth >= int(kMaxAreaWalk) || !seen.insert(std::uint32_t(id)).second)
            return;
        // The record's id serves directly as the cookie in this layout, without the doubling of
        // the newer one.
        areaLine(db, std::uint32_t(id), depth);
        ++printed;
        // Indexing the map adds an empty list for an area without children. That is harmless
        // during the recursion, because an insertion into a std::map does not move the lists that
        // outer calls are still going through.
        for (std::int32_t child : children[id])
            self(self, child, depth + 1);
    };
    for (std::int32_t id : roots)
        walk(walk, id, 0);
    return printed ? 0 : 1;
}

int oneArea(MapDatabase& db, std::uint32_t cookie)
{
    std::u16string name;
    FloatBox box {};
    const std::int32_t level = db.tables().areaLevel(cookie);
    // An area counts as missing only when it has neither a level nor a box. With just one of the
    // two it is still printed, and the other shows its empty value.
    if (level == -1 && db.areaBox(box, cookie).isEmpty()) {
        std::fprintf(stderr, "mapinfo: no area 0x%08X\n", cookie);
        return 1;
    }
    std::printf("area\t0x%08X\n", cookie);
    std::printf("name\t%s\n", utf8(db.areaName(name, cookie)).c_str());
    std::printf("level\t%" PRId32 "\n", level);
    std::printf("box\t");
    printBox(db.areaBox(box, cookie));
    std::printf("\n");
    // Gives the lines "in8" and "in10", the areas of these two levels that hold this one, or "-"
    // where there is none.
    for (std::uint32_t enclosing : { 8u, 10u }) {
        std::printf("in%u\t", enclosing);
        printCookie(db.parentArea(cookie, enclosing));
        std::printf("\n");
    }
    std::vector<std::uint32_t> ids;
    std::printf("contains");
    if (db.areaElementIds(cookie, ids)) {
        for (std::uint32_t id : ids)
            std::printf("\t0x%08X", id);
    } else {
        std::printf("\t-");
    }
    std::printf("\n");
    RetrievalEngine::AreaStreetSet streets;
    std::printf("streets");
    // Collects group numbers, not element ids, so the line tells which groups the streets of the
    // area belong to. An empty set prints "-".
    db.collectAreaStreets(streets, cookie);
    for (std::uint16_t group : streets)
        std::printf("\t%u", unsigned(group));
    if (streets.empty())
        std::printf("\t-");
    std::printf("\n");
    return 0;
}

// The levels of the set (map base path, style path, alternative style path,
// scale limit), then its style tables (scale, path, loaded or empty).
int levels(RetrievalEngine::RetrievalEngineImpl& engine)
{
    const MapLevelList& list = engine.baseList().levels();
    // This loop and the next return nothing to judge by, and the function ends with 0 in every
    // case. When --levels and --scale are given together, the scale's line therefore always
    // follows.
    for (const auto& level : list.m_levels)
        std::printf("%s\t%s\t%s\t%g\n", utf8(level->m_database->baseName()).c_str(),
            utf8(level->m_stylePath).c_str(), utf8(level->m_altStylePath).c_str(),
            double(level->m_scaleLimit));
    for (const IsoStyleList::Entry& e : engine.baseList().isoStyles().entries())
        std::printf("%g\t%s\t%s\n", double(e.scale), e.path.empty() ? "-" : utf8(e.path).c_str(),
            e.table ? "loaded" : "empty");
    return 0;
}

// The index and map base path of the level a display scale chooses.
int levelForScale(RetrievalEngine::RetrievalEngineImpl& engine, float scale)
{
    // The engine answers with a database, not with an index, so the loop below looks for the level
    // that owns this very object. Comparing pointers tells levels apart even when their base names
    // are equal.
    MapDatabase* map = engine.databaseForScale(scale, nullptr);
    const MapLevelList& list = engine.baseList().levels();
    for (std::size_t i = 0; i < list.m_levels.size(); ++i) {
        if (list.m_levels[i]->m_database.get() == map) {
            std::printf("%zu\t%s\n", i, utf8(map->baseName()).c_str());
            return 0;
        }
    }
    // Reached when none of the levels owns the database that was returned. Nothing has been
    // printed by then, and the status says so.
    return 1;
}

} // namespace

// Where a street search looks.
struct SearchPlace {
    // None also means that no place option has been seen yet: setPlace in main and the usage
    // checks after the parsing both depend on it. Area, Postal and Around use `value`, Box uses
    // `box`, and Around uses `point` as well.
    enum class Kind { None, Area, Postal, Box, Around } kind = Kind::None;
    std::uint32_t value = 0; // area cookie, postal code or radius
    FloatBox box {};
    FloatPoint point {};
};

// One molecule per line: id, name, element count.
int searchMolecules(
    RetrievalEngine::IMapSearch& db, const std::u16string& text, const SearchPlace& place, std::uint32_t max)
{
    // The search runs through the IMapSearch interface, so the same code serves a single database
    // and the engine, whose answers take in the layers.
    RetrievalEngine::MoleculeSearchHandle search;
    switch (place.kind) {
    case SearchPlace::Kind::Area:
        db.searchInArea(search, place.value, text.c_str());
        break;
    case SearchPlace::Kind::Postal:
        db.searchPostalArea(search, place.value, 0xFFFFFFFF, 0xFFFFFFFF, text.c_str());
        break;
    case SearchPlace::Kind::Box:
        db.searchInBox(search, place.box, text.c_str());
        break;
    case SearchPlace::Kind::Around:
        db.searchAroundPoint(search, place.point, std::int32_t(place.value), text.c_str());
        break;
    // Main refuses --search without a place before it gets here. The case completes the switch and
    // returns the status of a usage error.
    case SearchPlace::Kind::None:
        return 2;
    }
    std::uint32_t printed = 0;
    // The limit is tested before each result, so a `max` of 0 prints nothing and gives the status
    // 1, as if nothing had been found.
    for (bool more = search && search->isValid(); more && printed < max; more = search->next()) {
        RetrievalEngine::MoleculeHandle molecule;
        // A result that cannot be read is passed over and does not use up one of the `max` lines.
        if (!search->current(molecule))
            continue;
        std::printf("0x%08" PRIX32 "\t%s\t%zu\n", molecule->getId(), utf8(molecule->getName()).c_str(),
            molecule->getElements().size());
        ++printed;
    }
    return printed ? 0 : 1;
}

// One name group of an area per line: name, the number of molecules, their ids.
int searchGroups(MapDatabase& db, const std::u16string& text, std::uint32_t cookie, std::uint32_t max)
{
    // Unlike searchMolecules, this asks one database directly, since the name groups come from
    // resultsInArea. With layers, that database is the first level of the set, and the layers have
    // no part in the answer.
    RetrievalEngine::ResultIteratorHandle it;
    db.resultsInArea(it, cookie, text.c_str());
    std::uint32_t printed = 0;
    for (bool more = it && it->isValid(); more && printed < max; more = it->next()) {
        RetrievalEngine::NameGroupHandle group;
        if (!it->current(group))
            continue;
        std::printf("%s\t%zu\t", utf8(group->name()).c_str(), group->elementIds().size());
        // Empty before the first id and a comma from then on, so the list has no separator at
        // either end.
        const char* separator = "";
        for (std::uint32_t id : group->elementIds()) {
            std::printf("%s0x%08" PRIX32, separator, id);
            separator = ",";
        }
        std::printf("\n");
        ++printed;
    }
    return printed ? 0 : 1;
}

// One molecule, one field per line: its id, names, class, elements, the
// streets crossing it and its house-number texts; lists separated by blanks.
int molecule(RetrievalEngine::IMapSearch& db, std::uint32_t id)
{
    RetrievalEngine::MoleculeHandle m;
    // A molecule that is found but has no elements is treated as unknown: no field is printed,
    // only the message on stderr and the status 1.
    if (!db.moleculeById(m, id, 0) || m->getElements().empty()) {
        std::fprintf(stderr, "mapinfo: no molecule 0x%08X\n", id);
        return 1;
    }
    auto idList = [](const std::vector<std::uint32_t>& ids) {
        std::string text;
        // The longest item is a blank, "0x" and eight hex digits, which makes 11 characters and
        // the closing zero; 16 bytes hold it.
        char item[16];
        for (const std::uint32_t i : ids) {
            std::snprintf(item, sizeof item, "%s0x%08X", text.empty() ? "" : " ", i);
            text += item;
        }
        return text;
    };
    std::printf("molecule\t0x%08X\n", m->getId());
    std::printf("name\t%s\n", utf8(m->getName()).c_str());
    std::printf("mainName\t%s\n", utf8(m->getMainName()).c_str());
    std::printf("class\t%u\n", unsigned(m->getClassCode()));
    std::printf("elements\t%s\n", idList(m->getElements()).c_str());
    std::vector<std::uint32_t> crossings;
    std::printf("crossings\t%s\n", idList(m->getCrossingStreets(crossings)).c_str());
    std::vector<std::u16string> numbers;
    static_cast<void>(m->getHouseNumbers(numbers));
    std::string texts;
    // Separates the texts with a blank, as idList does with the ids. An empty list leaves the
    // value blank here, not "-", in line with the other list fields of a molecule.
    for (const std::u16string& n : numbers)
        texts += (texts.empty() ? "" : " ") + utf8(n);
    std::printf("houseNumbers\t%s\n", texts.c_str());
    return 0;
}

// A route point: its kind and candidates (x, y, reference x, y, link, offset).
static int routePointLines(IRoutePoint& point)
{
    // The count comes first so that a reader knows how many candidate lines follow. A point with
    // no candidates still prints this line, but the status is 1.
    std::printf("kind\t%d\tcandidates\t%zu\n", int(point.getKind()), point.size());
    for (const RoutePointCandidate* c = point.begin(); c != point.end(); ++c)
        std::printf("%.6f\t%.6f\t%.6f\t%.6f\t%d\t%.2f\n", double(c->x), double(c->y), double(c->refX),
            double(c->refY), int(c->link), double(c->offset));
    return point.size() > 0 ? 0 : 1;
}

int main(int argc, char** argv)
{
    // A pass of its own ahead of the real parsing, so --help wins wherever it stands, also behind
    // a faulty option or in the place of an option's value.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            std::fputs("  opens a map from its level list (.lvl) or its base path; without --root\n"
                       "  the folder of MAP is the device root, with it MAP is a device path.\n"
                       "  Prints the bounds and index header, or with --box (degrees) one line per\n"
                       "  element whose box meets it (id, type, kind, priority, group, name, box),\n"
                       "  or with --element ID (decimal or 0x-hex) that element in full.\n"
                       "  --molecule ID (decimal or 0x-hex): that street, one field per line (molecule,\n"
                       "  name, mainName, class, elements, crossings, houseNumbers).\n"
                       "  --cities PREFIX: the cities whose name begins with PREFIX (of a country,\n"
                       "  of a state by its 16-bit code; --alternatives adds alternative spellings\n"
                       "  and names containing it): name, second name, element id, area cookie,\n"
                       "  postal code, box, type. --areas: the area tree (cookie, level, name,\n"
                       "  box, indented by depth); --areas COOKIE: that area, the areas of levels 8\n"
                       "  and 10 holding it, the areas it contains and the groups of its streets.\n"
                       "  --levels and --scale S open MAP as a map set through the engine (style\n"
                       "  files are only checked for their signature): --levels prints each level\n"
                       "  (map, style, alternative style, scale limit) and style table (scale,\n"
                       "  path, loaded or empty); --scale S the index and map of the level for S.\n"
                       "  --search TEXT: the streets whose name begins with TEXT (or holds it) in\n"
                       "  an area by its cookie, the box of a postal code, a box, or within R\n"
                       "  metres of a point, one per line (molecule id, name, element count), at\n"
                       "  most N (default 20); with --area, --groups prints the name groups\n"
                       "  instead (name, molecule count, molecule ids).\n"
                       "  --layer PATH (repeatable; a host path inside the folder of MAP, or a\n"
                       "  device path with --root) opens MAP as a map set through the engine and\n"
                       "  adds the level list at PATH as a named layer first: --box, --search and\n"
                       "  --molecule then include the layers' elements, their ids with bit 27 set\n"
                       "  and the layer's number in bits 28-31.\n"
                       "  --route-point X Y [--link ID] makes the route point of the coordinates\n"
                       "  (on link ID, or on the nearest link), --route-point-element ID the route\n"
                       "  point of an element's middle shape point, through the engine: a line\n"
                       "  kind, K, candidates, N, then per candidate x, y, refX, refY, link (-1\n"
                       "  for none) and offset in metres; exit 1 when it has no candidate.\n"
                       "Exit status: 0 printed, 1 nothing found or the map was refused, 2 usage\n"
                       "error or MAP cannot be opened.\n",
                stdout);
            return 0;
        }
    }
    platform::cesfs::registerModule();
    const char* root = nullptr;
    const char* file = nullptr;
    bool hasBox = false, hasElement = false, hasMolecule = false;
    FloatBox area {};
    std::uint32_t id = 0;
    std::uint32_t moleculeId = 0;
    const char* cityPrefix = nullptr;
    std::uint32_t country = 0, state = 0;
    bool hasCountry = false, hasState = false, alternatives = false;
    bool hasAreas = false, hasAreaCookie = false;
    std::uint32_t areaCookie = 0;
    bool hasLevels = false, hasScale = false;
    float displayScale = 0.0f;
    const char* searchText = nullptr;
    std::vector<const char*> layers;
    SearchPlace place;
    // Stays at 20 unless --max is given, because parseId leaves its target alone when it fails.
    std::uint32_t maxResults = 20;
    bool hasMax = false, groups = false;
    bool hasRoutePoint = false, hasLink = false, hasRoutePointElement = false;
    FloatPoint routePoint {};
    std::uint32_t routeLink = 0, routeElement = 0;
    // Lets only one place option through. The first one sets the kind; a later one gets false, its
    // branch in the chain below fails, and control reaches the "only one of" message. The value it
    // has already written to `place` no longer matters, since main returns there.
    auto setPlace = [&](SearchPlace::Kind kind) {
        if (place.kind != SearchPlace::Kind::None)
            return false;
        place.kind = kind;
        return true;
    };
    // Each branch tests that its values exist, that the option was not given before where it may
    // come only once, and that the values parse; only then does it move `i` past them. Whenever
    // one of these fails, the argument falls through the whole chain to the error branches at its
    // end.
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
        } else if (arg == "--molecule" && i + 1 < argc && !hasMolecule && parseId(argv[i + 1], moleculeId)) {
            hasMolecule = true;
            ++i;
        } else if (arg == "--cities" && i + 1 < argc && !cityPrefix) {
            cityPrefix = argv[++i];
        } else if (arg == "--country" && i + 1 < argc && !hasCountry && parseId(argv[i + 1], country)
            && country <= 0xFFFF) {
            // Country and state numbers are limited to 16 bits. A larger one fails the condition
            // above and ends as a usage error, although parseId has accepted it.
            hasCountry = true;
            ++i;
        } else if (arg == "--state" && i + 1 < argc && !hasState && parseId(argv[i + 1], state)
            && state <= 0xFFFF) {
            hasState = true;
            ++i;
        } else if (arg == "--alternatives" && !alternatives) {
            alternatives = true;
        } else if (arg == "--areas" && !hasAreas) {
            hasAreas = true;
            // The cookie is optional, so the next argument is taken only if it is a number. In
            // "--areas 12" the 12 is the cookie, while in "--areas city.lvl" the name is left for
            // the next round and becomes MAP. A map whose name is a plain number must therefore
            // stand before --areas.
            if (i + 1 < argc && parseId(argv[i + 1], areaCookie)) {
                hasAreaCookie = true;
                ++i;
            }
        } else if (arg == "--levels" && !hasLevels) {
            hasLevels = true;
        } else if (arg == "--scale" && i + 1 < argc && !hasScale && parseScale(argv[i + 1], displayScale)) {
            hasScale = true;
            ++i;
        } else if (arg == "--search" && i + 1 < argc && !searchText) {
            searchText = argv[++i];
        } else if (arg == "--area" && i + 1 < argc && parseId(argv[i + 1], place.value)
            && setPlace(SearchPlace::Kind::Area)) {
            ++i;
        } else if (arg == "--postal" && i + 1 < argc && parseId(argv[i + 1], place.value)
            && setPlace(SearchPlace::Kind::Postal)) {
            ++i;
        } else if (arg == "--around" && i + 3 < argc && parseDegrees(argv[i + 1], place.point.x)
            && parseDegrees(argv[i + 2], place.point.y) && parseId(argv[i + 3], place.value)
            && setPlace(SearchPlace::Kind::Around)) {
            i += 3;
        } else if (arg == "--max" && i + 1 < argc && !hasMax && parseId(argv[i + 1], maxResults)) {
            hasMax = true;
            ++i;
        } else if (arg == "--layer" && i + 1 < argc) {
            // The one option with a value that may be repeated. The order is kept, and it is also
            // the order in which the layers are added to the engine.
            layers.push_back(argv[++i]);
        } else if (arg == "--groups" && !groups) {
            groups = true;
        } else if (arg == "--route-point" && i + 2 < argc && !hasRoutePoint
            && parseDegrees(argv[i + 1], routePoint.x) && parseDegrees(argv[i + 2], routePoint.y)) {
            hasRoutePoint = true;
            i += 2;
        } else if (arg == "--link" && i + 1 < argc && !hasLink && parseId(argv[i + 1], routeLink)) {
            hasLink = true;
            ++i;
        } else if (arg == "--route-point-element" && i + 1 < argc && !hasRoutePointElement
            && parseId(argv[i + 1], routeElement)) {
            hasRoutePointElement = true;
            ++i;
        } else if (!file && !arg.starts_with("--")) {
            // The first argument that no option has used and that does not begin with "--" is MAP.
            // A second one has no branch left and is reported as an error.
            file = argv[i];
        } else if ((arg == "--area" || arg == "--postal" || arg == "--around")
            && place.kind != SearchPlace::Kind::None) {
            return tools::usageError(
                "mapinfo", kUsage, "%s: only one of --area, --postal, --around", arg.c_str());
        } else {
            // The number beside each option is how many values it takes. These numbers have to
            // agree with the branches above, or the message would name the wrong fault.
            return tools::usageError("mapinfo", kUsage, "%s",
                tools::argumentFault(argc, argv, i,
                    { { "--root", 1 }, { "--box", 4 }, { "--element", 1 }, { "--molecule", 1 },
                        { "--cities", 1 }, { "--country", 1 }, { "--state", 1 }, { "--alternatives", 0 },
                        { "--areas", 0 }, { "--levels", 0 }, { "--scale", 1 }, { "--search", 1 },
                        { "--area", 1 }, { "--postal", 1 }, { "--around", 3 }, { "--max", 1 },
                        { "--layer", 1 }, { "--groups", 0 }, { "--route-point", 2 }, { "--link", 1 },
                        { "--route-point-element", 1 } })
                    .c_str());
        }
    }
    // With --search, --box is where it looks.
    if (searchText && hasBox && setPlace(SearchPlace::Kind::Box)) {
        // The box now belongs to the search, and clearing hasBox keeps the element listing from
        // running too. Since the step comes after the loop, the order of --box and --search does
        // not matter. If another place was already set, setPlace refuses, and --box keeps its own
        // meaning beside the search.
        place.box = area;
        hasBox = false;
    }
    auto misuse = [](const char* fault) { return tools::usageError("mapinfo", kUsage, "%s", fault); };
    if (!file)
        return misuse("missing MAP");
    if (searchText && place.kind == SearchPlace::Kind::None)
        return misuse("--search: needs --area, --postal, --box or --around");
    if (groups && place.kind != SearchPlace::Kind::Area)
        return misuse("--groups: needs --search with --area");
    // A --box without --search passes this test, because it becomes a search place only when a
    // search text is there.
    if (!searchText && (place.kind != SearchPlace::Kind::None || hasMax))
        return misuse("--area, --postal, --around and --max need --search");
    if ((hasCountry || hasState || alternatives) && !cityPrefix)
        return misuse("--country, --state and --alternatives need --cities");
    if (hasState && !hasCountry)
        return misuse("--state: needs --country");
    if ((hasLevels || hasScale) && (hasBox || hasElement || hasMolecule || cityPrefix || hasAreas))
        return misuse("--levels and --scale go with no other option");
    if (hasLink && !hasRoutePoint)
        return misuse("--link: needs --route-point");
    const bool routeOption = hasRoutePoint || hasRoutePointElement;
    // At least one of the two options is set at this point, so their being equal means that both
    // were given.
    if (routeOption
        && (hasRoutePoint == hasRoutePointElement || hasBox || hasElement || hasMolecule || cityPrefix
            || hasAreas || searchText || hasLevels || hasScale))
        return misuse("--route-point and --route-point-element go with no other option");

    std::u16string device;
    std::vector<std::u16string> layerPaths;
    if (root) {
        std::error_code ec;
        const std::filesystem::path host = std::filesystem::absolute(root, ec);
        // A path that cannot be made absolute is treated like an unreadable one, and the message
        // below then says "not a folder".
        const tools::HostKind kind = ec ? tools::HostKind::Unreadable : tools::hostKind(host.string());
        if (kind != tools::HostKind::Folder) {
            std::fprintf(stderr, "mapinfo: %s: %s\n", root,
                kind == tools::HostKind::Missing ? "no such folder" : "not a folder");
            return 2;
        }
        // The root must be set before mapProblem and the open calls, which turn device paths into
        // host paths. MAP and the layers are taken as device paths just as they were typed.
        platform::setDeviceRoot(host.string());
        device = platform::fromUtf8(file);
        for (const char* layer : layers)
            layerPaths.push_back(platform::fromUtf8(layer));
    } else {
        std::error_code ec;
        const std::filesystem::path host = std::filesystem::absolute(file, ec);
        // Without --root, MAP is a host path. This call makes its folder the device root and puts
        // the matching device path into `device`, so the root can be read back for the layers
        // afterwards.
        if (ec || !tools::useFileFolderAsRoot(host.string(), device)) {
            std::fprintf(stderr, "mapinfo: %s: the name cannot be used on the device\n", file);
            return 2;
        }
        // A layer lies inside the device root, the folder of MAP.
        const std::filesystem::path top = std::filesystem::weakly_canonical(platform::deviceRoot(), ec);
        for (const char* layer : layers) {
            std::error_code lec;
            // Links and ".." are resolved, so the comparison with the equally resolved root is
            // made on real locations. The weak form accepts a file that does not exist; mapProblem
            // then reports it with a better reason.
            const std::filesystem::path at
                = std::filesystem::weakly_canonical(std::filesystem::absolute(layer, lec), lec);
            const std::filesystem::path relative = lec ? std::filesystem::path() : at.lexically_relative(top);
            const std::string inside = relative.generic_string();
            // With the root /data/maps, the layer /data/maps/sub/x.lvl gives "sub/x.lvl" and is
            // accepted, while /data/other/x.lvl gives "../other/x.lvl" and is refused. The root
            // itself, which gives ".", is refused too, and so is every layer when the root could
            // not be resolved.
            if (ec || inside.empty() || inside == "." || inside.starts_with("..")) {
                std::fprintf(stderr, "mapinfo: %s: not inside the folder of %s\n", layer, file);
                return 2;
            }
            std::u16string path = u"\\" + platform::fromUtf8(inside);
            // The relative path comes with forward slashes, and the device path is built with
            // backslashes: "sub/x.lvl" ends as "\sub\x.lvl".
            std::replace(path.begin(), path.end(), u'/', u'\\');
            layerPaths.push_back(path);
        }
    }

    // What cannot be opened at all is an error; a map that is read and
    // refused exits 1 below.
    if (const char* problem = mapProblem(device)) {
        std::fprintf(stderr, "mapinfo: %s: %s\n", file, problem);
        return 2;
    }
    // layerPaths was filled in the order of `layers`, so the same index gives the path as the user
    // typed it for the messages.
    for (std::size_t i = 0; i < layerPaths.size(); ++i) {
        if (const char* problem = mapProblem(layerPaths[i])) {
            std::fprintf(stderr, "mapinfo: %s: %s\n", layers[i], problem);
            return 2;
        }
    }

    // One cache serves whichever way the map is opened: it goes to the engine or to the single
    // database, never to both in one run.
    BlockCacheHandle cache = BlockCache::create(4096);
    if (!cache) {
        std::fputs("mapinfo: out of memory\n", stderr);
        return 2;
    }
    // The map set and its layers open through the engine, as the program
    // opens them. Before the map display exists, style files are only
    // checked for their signature.
    static testsupport::FakeStyleLoader styles;
    RetrievalEngine::RetrievalEngineHandle handle;
    // A plain pointer to the object that `handle` owns. It stays null when the map is opened as a
    // single database, and the code further down tests it to tell the two ways apart.
    RetrievalEngine::RetrievalEngineImpl* engine = nullptr;
    if (hasLevels || hasScale || routeOption || !layerPaths.empty()) {
        // Registered before the engine is created and opens the set, as opening is when the style
        // files are checked. The loader is static because its address is handed over here and must
        // stay valid.
        registerMapDisplay({ &styles, nullptr, nullptr });
        handle = RetrievalEngine::RetrievalEngineImpl::create(cache);
        if (!handle) {
            std::fputs("mapinfo: out of memory\n", stderr);
            return 2;
        }
        engine = static_cast<RetrievalEngine::RetrievalEngineImpl*>(handle.get());
        if (!engine->open(device)) {
            std::fprintf(stderr, "mapinfo: %s: the map set cannot be opened\n", file);
            return 1;
        }
        // Layers can be added only once the set is open. One that fails ends the run with 1, since
        // mapProblem has already found something to read at its path.
        for (std::size_t i = 0; i < layerPaths.size(); ++i) {
            if (!engine->addLayer(layerPaths[i])) {
                std::fprintf(stderr, "mapinfo: %s: the layer cannot be added\n", layers[i]);
                return 1;
            }
        }
    }
    if (hasLevels || hasScale) {
        int status = 0;
        if (hasLevels)
            status = levels(*engine);
        // --levels and --scale may be given together. The levels come first, and the scale's line
        // follows as long as the status is 0.
        if (hasScale && status == 0)
            status = levelForScale(*engine, displayScale);
        engine->close();
        std::fflush(stdout);
        return status;
    }
    if (routeOption) {
        const EngineIntfPtr access(static_cast<RetrievalEngine::EngineBase*>(engine));
        // A link of -1 stands for no given link, and the point then goes on the nearest one. The
        // ids were read as unsigned numbers and are passed on as signed ones, which is the type
        // these functions take.
        const RoutePointPtr point = hasRoutePoint
            ? createRoutePointFromCoordinates(routePoint, hasLink ? std::int32_t(routeLink) : -1, access)
            : createRoutePointFromElementId(std::int32_t(routeElement), access);
        // A null point is reported as out of memory with the status 2, which keeps it apart from a
        // point without candidates, for which routePointLines returns 1.
        const int status = point ? routePointLines(*point) : 2;
        if (!point)
            std::fputs("mapinfo: out of memory\n", stderr);
        engine->close();
        std::fflush(stdout);
        return status;
    }
    // With layers the first level of the set answers what the engine does
    // not merge; the box, the search and the molecule see the layers too.
    MapDatabasePtr own;
    // Does not own the database: it belongs either to the engine or to `own`, and both live until
    // main returns.
    MapDatabase* db = engine ? engine->firstDatabase() : nullptr;
    if (!engine) {
        own = MapDatabase::create(cache);
        if (!own || !own->open(device)) {
            std::fprintf(stderr, "mapinfo: %s: the map cannot be opened\n", file);
            return 1;
        }
        db = own.get();
    }
    // The engine and a single database offer the same search interface, so the molecule output and
    // the street search need not know which one they use. Functions that take `db` see one map
    // only.
    RetrievalEngine::IMapSearch& search = engine ? static_cast<RetrievalEngine::IMapSearch&>(*engine) : *db;
    // The queries run in the fixed order below, whatever their order on the command line, and the
    // first status that is not 0 stops the rest. With --element and --areas, an unknown element id
    // ends the run with 1 and the tree is not printed.
    int status = 0;
    if (hasBox)
        status = box(*db, area, engine);
    if (hasElement && status == 0)
        status = element(*db, id);
    if (hasMolecule && status == 0)
        status = molecule(search, moleculeId);
    if (cityPrefix && status == 0)
        status = cities(*db, platform::fromUtf8(cityPrefix), country, state, alternatives);
    if (hasAreas && status == 0)
        status = hasAreaCookie ? oneArea(*db, areaCookie) : areaTree(*db);
    if (searchText && status == 0) {
        const std::u16string text = platform::fromUtf8(searchText);
        // With --groups the place is known to be an area, because main has checked it above, so
        // `value` can be passed on as a cookie without looking at the kind.
        status = groups ? searchGroups(*db, text, place.value, maxResults)
                        : searchMolecules(search, text, place, maxResults);
    }
    if (!hasBox && !hasElement && !hasMolecule && !cityPrefix && !hasAreas && !searchText)
        summary(*db);
    // Exactly one of the two was opened, and `own` is null when the engine was used, so the test
    // decides which one may be closed.
    if (engine)
        engine->close();
    else
        own->close();
    std::fflush(stdout);
    return status;
}
