// A whole map folder through the map database: the input is a bundle of the
// folder's files, each a record of its name (letters, digits, ".", "-" and
// "_", up to a NUL byte), its size (u32), the count of bytes given (u32) and
// those bytes; the rest of the file is zeros. The folder then holds the
// index, element data and names, the dataset tables and area trees, a level
// list and the containers the map falls back to, as the input gives them.
// Opens the map through its first level list and reads every element (names,
// points, dataset lookups), the areas, countries and cities, and the streets
// found in each area.
#include "fuzz/fuzzroot.h"

#include "mapdata/engine/mapdatabase.h"
#include "platform/modules/cesfs.h"
#include "platform/text/codepage.h"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// Caps the size a record may declare at 1,048,576 bytes, so a few header bytes cannot demand a
// buffer of up to 4 GiB in unpack().
constexpr std::uint32_t kMaxFileSize = 1 << 20;

// Reads four bytes, lowest first, whatever the host's byte order: 10 27 00 00 gives 0x2710, 10000.
// The caller must make sure that four bytes are there. Each byte is widened before its shift, so a
// high top byte never lands in a signed int's sign bit.
std::uint32_t u32At(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
        | std::uint32_t(p[3]) << 24;
}

bool plainName(const std::string& name)
{
    // Refusing a leading dot rules out "." and "..". With no separators among the allowed
    // characters either, each accepted name stays directly below \maps.
    if (name.empty() || name.size() > 64 || name[0] == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.'
            || c == '-' || c == '_';
    });
}

// Writes the bundle's files below \maps; the device path of its first level
// list, or empty.
std::u16string unpack(const std::uint8_t* data, std::size_t size)
{
    std::u16string list;
    std::size_t at = 0;
    while (at < size) {
        const std::uint8_t* nul = std::find(data + at, data + size, std::uint8_t(0));
        const std::string name(reinterpret_cast<const char*>(data + at), std::size_t(nul - (data + at)));
        // Without a NUL, find() returns the end, so this becomes size + 1 and the check below ends
        // the loop.
        at = std::size_t(nul - data) + 1;
        if (at + 8 > size)
            break;
        const std::uint32_t fileSize = std::min(u32At(data + at), kMaxFileSize);
        // The check above keeps size - at - 8 from wrapping. With a file size of 100, a count of
        // 300 and 50 bytes left, 50 are taken and the resize adds 50 zeros. With 400 left, 100 are
        // taken and the next record starts right after them.
        const std::size_t given = std::min<std::size_t>({ u32At(data + at + 4), fileSize, size - at - 8 });
        at += 8;
        std::vector<std::uint8_t> bytes(data + at, data + at + given);
        bytes.resize(fileSize, 0);
        at += given;
        // Tested only after the position has moved past the record, so a refused name costs that
        // one file and the following records are still read in step.
        if (!plainName(name))
            continue;
        const std::u16string path = u"\\maps\\" + platform::fromUtf8(name);
        fuzz::putDeviceFile(path, bytes.data(), bytes.size());
        // The comparison is case-sensitive: "a.LVL" is written but not picked as the list. The
        // length test keeps size() - 4 from wrapping.
        if (list.empty() && name.size() > 4 && name.compare(name.size() - 4, 4, ".lvl") == 0)
            list = path;
    }
    return list;
}

// Accepts a null handle. The limit of 200 ends the walk even if damaged tables make next() succeed
// forever.
void iterate(const RetrievalEngine::CitySearchHandle& cities)
{
    std::uint32_t n = 0;
    for (bool more = cities && cities->isValid(); more && n < 200; more = cities->next(), ++n) {
        TableResult result;
        cities->current(result);
    }
}

void molecules(MapDatabase& db, RetrievalEngine::MoleculeSearchHandle& search)
{
    std::uint32_t n = 0;
    for (bool more = search && search->isValid(); more && n < 50; more = search->next(), ++n) {
        RetrievalEngine::MoleculeHandle m;
        // The continue still runs next() and ++n, so unreadable results count towards the 50 as
        // well.
        if (!search->current(m))
            continue;
        static_cast<void>(m->getName().size() + m->getMainName().size() + m->getClassCode());
        static_cast<void>(m->getElements().size() + m->getArea(8));
        std::vector<std::uint32_t> crossings;
        for (std::uint32_t other : m->getCrossingStreets(crossings)) {
            RetrievalEngine::MoleculePoint at;
            static_cast<void>(m->getCrossingPoint(at, other));
        }
        std::vector<std::u16string> numbers;
        if (m->getHouseNumbers(numbers) && !numbers.empty()) {
            RetrievalEngine::HouseNumberRange range;
            static_cast<void>(m->getHouseNumberRange(range));
        }
        // Sends the id the street reports back through the database's own lookup; the outcome is
        // not compared.
        RetrievalEngine::MoleculeHandle again;
        static_cast<void>(db.moleculeById(again, m->getId(), 0));
    }
}

void element(MapDatabase& db, std::uint32_t id)
{
    RetrievalEngine::MapElementHandle e;
    if (db.elementById(e, id)) {
        std::vector<FloatPoint> points;
        static_cast<void>(e->shapePoints(points));
        static_cast<void>(e->length() + e->boundingBox().lowerX + e->name().size());
        std::vector<std::u16string> names;
        static_cast<void>(e->nameAlternatives(names));
        static_cast<void>(e->namePrefixes(names));
    }
    // From here on the lookups need only the id, so they run even when elementById() fails and the
    // tables also see ids without a readable element.
    std::vector<NameAlternative> alternatives;
    static_cast<void>(db.readName(id, alternatives));
    std::u16string text;
    static_cast<void>(db.secondaryName(id, 0, text));
    static_cast<void>(db.lookupAttribute(id) + db.resultCount(id) + db.federalStateCode(id));
    static_cast<void>(db.lookupShortText(id, text));
    std::uint32_t word = 0;
    static_cast<void>(db.attributeWord(id, word));
    std::vector<std::pair<std::uint32_t, std::uint32_t>> entries;
    static_cast<void>(db.entryPointsOf(id, entries));
    HouseNumberInfo numbers;
    static_cast<void>(db.queryDatasetTables(id, numbers));
    std::vector<SignpostEntry> signs;
    static_cast<void>(db.signpostsOf(id, signs));
    static_cast<void>(db.adasOf(id));
    RetrievalEngine::CityRecordHandle city;
    static_cast<void>(db.cityOfElement(city, id, 0));
}

void exercise(MapDatabase& db)
{
    FloatBox box;
    static_cast<void>(db.boundingBox(box));
    std::vector<std::uint32_t> ids;
    // The box spans the whole 32-bit range, so position excludes nothing; only the limit of 400
    // does. The cursor's positions serve as element ids, and the walk is over before element()
    // makes its lookups.
    for (AreaCursor c = db.areaCursor({ INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX });
         c.isValid() && ids.size() < 400; c.next())
        ids.push_back(c.position());
    for (std::uint32_t id : ids)
        element(db, id);
    std::vector<CountryInfoPtr> countries;
    for (const CountryInfoPtr& country : db.queryCountries(countries, 0)) {
        std::vector<FederalStateInfoPtr> states;
        static_cast<void>(db.queryFederalStates(states, country->code(), 0));
    }
    PostalCodeCursorPtr postal;
    if (db.queryPostalCodes(postal, u"", 1)) {
        std::uint32_t n = 0;
        for (bool more = postal->isValid(); more && n < 200; more = postal->next(), ++n)
            static_cast<void>(postal->current());
    }
    RetrievalEngine::CitySearchHandle cities;
    iterate(db.searchCities(cities, u"", 0, 0));
    // The loop includes its last value, so at most 65 cookies, 0 to 64, are tried. The cap also
    // keeps the loop finite, since a cookie could never exceed a maximum of 0xFFFFFFFF.
    const std::uint32_t lastCookie = std::min<std::uint32_t>(db.maxAreaCookie(), 64);
    for (std::uint32_t cookie = 0; cookie <= lastCookie; ++cookie) {
        std::u16string name;
        static_cast<void>(db.areaName(name, cookie));
        FloatBox area;
        static_cast<void>(db.areaBox(area, cookie));
        static_cast<void>(db.parentArea(cookie, 8) + db.parentArea(cookie, 10));
        std::vector<std::uint32_t> elements;
        static_cast<void>(db.areaElementIds(cookie, elements));
        RetrievalEngine::AreaStreetSet streets;
        static_cast<void>(db.collectAreaStreets(streets, cookie));
        RetrievalEngine::CitySearchHandle inArea;
        iterate(db.citiesOfArea(inArea, cookie));
        // Limits the costliest step: 16 areas with up to 50 streets each are at most 800 calls for
        // street details.
        if (cookie < 16) {
            RetrievalEngine::MoleculeSearchHandle search;
            molecules(db, db.searchInArea(search, cookie, nullptr));
        }
    }
    RetrievalEngine::MoleculeSearchHandle inBox;
    // Uses the box filled at the top of this function; that call's result is ignored, so a failed
    // call leaves whatever the box held.
    molecules(db, db.searchInBox(inBox, box, u"A"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::useDeviceRoot();
    platform::cesfs::registerModule();
    std::error_code ignored;
    // Clears the previous input's files. Otherwise a leftover table could be opened with this
    // input's list, and a crash would not repeat from its input alone.
    std::filesystem::remove_all(fuzz::hostPath(u"\\maps"), ignored);
    const std::u16string list = unpack(data, size);
    if (list.empty())
        return 0;
    const BlockCacheHandle cache = BlockCache::create(64);
    if (!cache)
        return 0;
    {
        // The inner block destroys the database before the cache it was created with is cleared.
        MapDatabasePtr db = MapDatabase::create(cache);
        if (db && db->open(list)) {
            fuzz::reachedOpen();
            exercise(*db);
        }
    }
    cache->clear();
    return 0;
}
