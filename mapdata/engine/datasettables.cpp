/*
 * Answers lookups by element id, code, name or area from the tables and trees that lie in a map's
 * folder. open() tries the newer city table first; whether it opens sets m_oldLayout, which then
 * steers the area and city methods. A typical lookup takes m_lock, builds a byte key, finds the
 * matching records and decodes them through a bounded reader. Areas travel as cookies: the area
 * index id in the older layout, twice a tree offset (plus one for the name tree) in the newer.
 * City building also calls back into MapDatabase, so the map lock is taken before m_lock, and
 * m_lock must allow re-entry by its holder.
 */
#include "mapdata/engine/datasettables.h"

#include <new>

#include "foundation/byteio.h"
#include "mapdata/engine/citysearch.h"
#include "mapdata/engine/geoelement.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"
#include "mapdata/storage/titlecase.h"
#include "platform/text/codepage.h"

#include <bit>
#include <cstring>
#include <string>

namespace {

// The element id (or any 32-bit key) as the bytes of an Int32 key column.
std::array<std::uint8_t, 4> key32(std::uint32_t v)
{
    // Lowest byte first, whatever the machine's own byte order: 0x01020304 becomes 04 03 02 01.
    return { std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24) };
}
std::array<std::uint8_t, 2> key16(std::uint16_t v) { return { std::uint8_t(v), std::uint8_t(v >> 8) }; }

// The span only points into the array. Callers therefore keep the key in a named local that lives
// through the whole search, including the steps to further matches.
template <std::size_t N> ByteSpan span(const std::array<std::uint8_t, N>& bytes)
{
    return { bytes.data(), std::uint32_t(N) };
}

// A reader over the current record of a cursor, bounded by its size.
byteio::ByteReader readerAt(ByteSpan record, std::size_t offset)
{
    // The reader gets the whole record and is then moved, so reads stay bounded by the record's
    // real end. Callers do their reads first and test ok() afterwards, before using the values.
    byteio::ByteReader r(record.data, record.size);
    r.seek(offset);
    return r;
}

// Up to `max` bytes of 8-bit text from `offset`, ending at the first NUL or
// at the record's end, in the data set's code page. False when the offset
// lies outside the record.
bool textAt(ByteSpan record, std::size_t offset, std::size_t max, std::u16string& out)
{
    // An offset equal to the record size passes and gives an empty text; just an offset beyond the
    // end, or a record without data, is refused.
    if (!record.data || offset > record.size)
        return false;
    const char* begin = reinterpret_cast<const char*>(record.data) + offset;
    // The column may be cut short by the record's end. In a 20-byte record, offset 4 with a
    // maximum of 64 leaves room for 16 bytes, and without a NUL among them all 16 become the text.
    const std::size_t room = std::min<std::size_t>(max, record.size - offset);
    const std::size_t length = ::strnlen(begin, room);
    out = platform::toWide(std::string_view(begin, length));
    return true;
}

FloatBox boxAt(byteio::ByteReader& r)
{
    // Consumes 16 bytes: four 32-bit words whose bits are taken over as floats, not converted as
    // integers. The order of the reads is the order of the columns, so they must not be
    // rearranged.
    FloatBox box;
    box.lowerX = std::bit_cast<float>(r.u32());
    box.lowerY = std::bit_cast<float>(r.u32());
    box.upperX = std::bit_cast<float>(r.u32());
    box.upperY = std::bit_cast<float>(r.u32());
    return box;
}

// An area name read as a decimal number up to its first non-digit, cut to
// 16 bits (the names of the country and state areas are their codes).
std::uint16_t decimalName(std::string_view name)
{
    // "12abc" gives 12 and "70000" gives 4464 after the cut to 16 bits. A name without a leading
    // digit gives 0, the same as a name "0", so a caller that must tell them apart has to look at
    // the first character itself.
    std::uint32_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + std::uint32_t(c - '0');
    }
    return std::uint16_t(value);
}

// Entity tree offsets give even cookies; the name tree uses offset * 2 + 1. Offset 8192 becomes
// 16384 here, and treeRecord turns it back with a shift, using bit 0 to choose the tree.
std::int32_t cookieOfOffset(std::uint32_t offset) { return std::int32_t(offset * 2); }

std::u16string titleCased(const std::u16string& text)
{
    std::u16string out;
    TitleCaseCopy(out, text.data(), text.data() + text.size());
    return out;
}

} // namespace

// Both names are title-cased here, so callers hand over the table text as they read it.
CodeAreaInfo::CodeAreaInfo(MapDatabase* database, const std::u16string& name,
    const std::u16string& nativeName, std::uint16_t code, std::uint16_t language, std::int32_t areaCookie,
    const FloatBox& box)
    : m_database(database)
    , m_name(titleCased(name))
    , m_nativeName(titleCased(nativeName))
    , m_code(code)
    , m_language(language)
    , m_areaCookie(areaCookie)
    , m_box(box)
{
}

// The layouts differ in the columns around the 16-byte text: 0 has the text alone, 1 adds a box, 2
// puts a 16-bit group in front, and 3 also has a 32-bit selector between text and box. Records
// shorter than 16, 32, 34 or 38 bytes respectively are refused, and so is a layout number above 3.
bool PostalCodeRecord::decode(ByteSpan record, std::uint32_t layout, PostalCodeRecord& out)
{
    // Reset first, so that columns the layout lacks keep their defaults instead of values from an
    // earlier record.
    out = PostalCodeRecord();
    std::size_t textAtOffset = 0;
    switch (layout) {
    case 0:
    case 1:
        break;
    case 2:
    case 3:
        textAtOffset = 2;
        break;
    default:
        return false;
    }
    byteio::ByteReader r = readerAt(record, 0);
    if (textAtOffset)
        out.group = r.u16();
    // The text is read separately at the end, but the reader still has to pass over its 16 bytes:
    // that puts it on the next column and lets ok() prove that the text column is complete.
    r.skip(16);
    if (layout == 3)
        out.selector = r.u32();
    if (layout != 0)
        out.box = boxAt(r);
    if (!r.ok())
        return false;
    return textAt(record, textAtOffset, 16, out.text);
}

PostalCodeCursor::PostalCodeCursor(const FsrCursorHolder& holder, std::uint32_t layout, std::uint16_t value)
    : m_holder(holder)
    , m_layout(layout)
    , m_value(value)
{
}

// Steps within the records that match the search key. Once the end is reached it stays there,
// because an invalid holder is not advanced again.
bool PostalCodeCursor::next()
{
    if (!m_holder.valid())
        return false;
    m_holder.nextMatching();
    return m_holder.valid();
}

// Builds a new object for each call and leaves the cursor where it is. Null means that this record
// could not be decoded or memory ran out, not that the search has ended; next() tells that.
PostalCodeInfoPtr PostalCodeCursor::current() const
{
    PostalCodeRecord record;
    if (!PostalCodeRecord::decode(m_holder.cursor().record(), m_layout, record))
        return {};
    PostalCodeInfoPtr info = zeb::adopt<PostalCodeInfoPtr>(new (std::nothrow) PostalCodeInfo);
    if (info) {
        info->text = std::move(record.text);
        // The selector of the record; layouts without that column leave it at the default set by
        // decode.
        info->value = record.selector;
        info->box = record.box;
    }
    return info;
}

bool ElementTypeList::next()
{
    if (!m_cursor.valid())
        return false;
    m_cursor.next();
    return m_cursor.valid();
}

// -1 stands for a record too short to hold a code. A stored 0xFFFF reads as -1 too, so the end of
// the list must be taken from next() and not from this value.
std::int32_t ElementTypeList::current() const
{
    byteio::ByteReader r = readerAt(m_cursor.record(), 0);
    const std::int16_t code = r.i16();
    return r.ok() ? code : -1;
}

// Hands the same block cache to the tables and trees but opens nothing; lookups find their tables
// closed until open() has run.
DatasetTables::DatasetTables(const BlockCacheHandle& cache)
    : m_areaCookies(cache)
    , m_plzCookies(cache)
    , m_areaIndex(cache)
    , m_typeIndex(cache)
    , m_entryPoints(cache)
    , m_houseNumbers(cache)
    , m_countries(cache)
    , m_federalStates(cache)
    , m_allCitiesByName(cache)
    , m_citiesByName(cache)
    , m_allCitiesByCountry(cache)
    , m_citiesByCountry(cache)
    , m_citiesByCountryState(cache)
    , m_globalPois(cache)
    , m_postalCodes(cache)
    , m_signpostInfo(cache)
    , m_areaTree(AreaTreeKind::Entity, cache)
    , m_nameAreaTree(AreaTreeKind::Name, cache)
    , m_adas(cache)
    , m_countryCookies(cache)
    , m_houseNumberIndex(cache)
{
}

DatasetTables::~DatasetTables() { close(); }

// Closes whatever was open and then opens what the folder offers. Nothing is reported back: a
// missing file just leaves its table closed or its loaded flag false, and the lookups test that.
// Neither open() nor close() takes m_lock, so the caller must keep lookups out while they run.
void DatasetTables::open(const std::u16string& basePath, bool full)
{
    close();
    m_full = full;
    // Held in a member so that the registry stays alive as long as tables read through it may be
    // open; close() lets go of it after closing them.
    m_sfs = sfsRegistry();
    const bool fallback = m_sfs && SfsLibrary::isAvailable(*m_sfs, u"");

    // Cuts at the last separator of either kind. With "D:\maps\a.idx" the folder is "D:\maps" and
    // a table's path becomes "D:\maps\ETypeP.fsr".
    const std::size_t cut = basePath.find_last_of(u"\\/");
    const std::u16string folder = cut == std::u16string::npos ? std::u16string() : basePath.substr(0, cut);
    auto pathOf = [&](const WCHAR* name) { return folder + u"\\" + name; };

    // Mapped first; read through the containers when that fails and they are
    // available. A table refused for its columns is open and stays so.
    auto openTable = [&](DatasetTable which, FsrTable& table, std::uint32_t* layout = nullptr) {
        const std::u16string path = pathOf(datasetTableSchema(which).fileName);
        std::uint32_t found = 0;
        (void)openDatasetTable(which, table, path.c_str(), TableOpener::Mapped, found);
        // The second attempt depends on isOpen() and not on the opener's result. A table that
        // opened but was refused for its columns would otherwise be opened a second time.
        if (!table.isOpen() && fallback)
            (void)openDatasetTable(which, table, path.c_str(), TableOpener::Cached, found);
        // Written whether or not the table opened, so a layout number alone proves nothing; the
        // lookups test isOpen() as well.
        if (layout)
            *layout = found;
        return table.isOpen();
    };
    auto openFsx = [&](FsxTable& table, const WCHAR* name) {
        const std::u16string path = pathOf(name);
        if (!table.openMapped(path.c_str()) && fallback)
            (void)table.openCached(path.c_str());
    };
    auto openTree = [&](AreaTree& tree) {
        if (!tree.open(folder.c_str(), TableOpener::Mapped) && fallback)
            (void)tree.open(folder.c_str(), TableOpener::Cached);
    };

    openTable(DatasetTable::AreaCookies, m_areaCookies);
    openTable(DatasetTable::PlzCookies, m_plzCookies);
    openTable(DatasetTable::TypeIndex, m_typeIndex);
    openTable(DatasetTable::EntryPoints, m_entryPoints);
    openTable(DatasetTable::HouseNumbers, m_houseNumbers);
    openTable(DatasetTable::Countries, m_countries);
    openTable(DatasetTable::PostalCodes, m_postalCodes, &m_postalLayout);
    openTable(DatasetTable::CountryCookies, m_countryCookies);
    openTable(DatasetTable::GlobalPois, m_globalPois);
    // The choice of layout hangs on this one table. If it opens, areas come from the two trees and
    // cities from the tables by name, country and state; if not, from the area index and the two
    // older city tables. Later methods rely on m_oldLayout and do not ask again.
    if (openTable(DatasetTable::CitiesByName, m_citiesByName)) {
        m_oldLayout = false;
        openTree(m_areaTree);
        // The name tree is linked to the entity tree after that one was opened and before its own
        // opening. Keep this order; close() goes the other way and closes the name tree first.
        m_nameAreaTree.linkTo(m_areaTree);
        openTree(m_nameAreaTree);
        openTable(DatasetTable::CitiesByCountry, m_citiesByCountry);
        // The state names are opened only together with the cities by state. Without that city
        // table, federalStateByCode finds no state and federalStateCodeOf gives 0.
        if (openTable(DatasetTable::CitiesByCountryState, m_citiesByCountryState))
            openTable(DatasetTable::FederalStates, m_federalStates);
        // The pairs that connect the two trees: namedAreaOf and areaElementIds use them to cross
        // from entity areas to named areas and back.
        const std::u16string aid = pathOf(u"map.aid");
        m_areaIdsLoaded = m_areaIds.load(aid.c_str(), TableOpener::Mapped)
            || (fallback && m_areaIds.load(aid.c_str(), TableOpener::Cached));
    } else {
        m_oldLayout = true;
        openTable(DatasetTable::AreaIndex, m_areaIndex, &m_areaIndexLayout);
        m_areaPointsLoaded = m_areaPoints.load(pathOf(u"EAreaP.fsr").c_str());
        openTable(DatasetTable::AllCitiesByName, m_allCitiesByName);
        openTable(DatasetTable::AllCitiesByCountry, m_allCitiesByCountry);
    }
    m_typePointsLoaded = m_typePoints.load(pathOf(u"ETypeP.fsr").c_str());
    openFsx(m_signpostInfo, u"SignpostInfo.fsx");
    openFsx(m_adas, u"ADAS.fsx");
    // These come from the "adas" subfolder and load independently of ADAS.fsx, so adasOf can find
    // a record and still have no sign codes to add.
    m_signpostsLoaded = m_signposts.open(folder + u"\\adas");
    if (!m_houseNumberIndex.open(folder.c_str(), TableOpener::Mapped) && fallback)
        (void)m_houseNumberIndex.open(folder.c_str(), TableOpener::Cached);
}

// Brings the object back to a state in which lookups find nothing, and may run repeatedly, since
// both open() and the destructor call it. m_oldLayout and m_full keep their last values until the
// next open().
void DatasetTables::close()
{
    m_areaCookies.close();
    m_plzCookies.close();
    m_areaIndex.close();
    m_areaPoints.clear();
    m_typeIndex.close();
    m_typePoints.clear();
    m_entryPoints.close();
    m_houseNumbers.close();
    m_countries.close();
    m_federalStates.close();
    m_allCitiesByName.close();
    m_citiesByName.close();
    m_allCitiesByCountry.close();
    m_citiesByCountry.close();
    m_citiesByCountryState.close();
    m_globalPois.close();
    m_postalCodes.close();
    m_signpostInfo.close();
    m_nameAreaTree.close();
    m_areaTree.close();
    m_adas.close();
    // For the signposts just the flag is cleared. adasOf must therefore test the flag before it
    // looks at them, or it could see data of the previous map.
    m_signpostsLoaded = false;
    m_countryCookies.close();
    m_houseNumberIndex.close();
    m_areaIds.clear();
    m_areaPointsLoaded = m_typePointsLoaded = m_areaIdsLoaded = false;
    // One past the layouts that can be decoded: postal records know 0 to 3 and area index records
    // 0 and 1. With 4, postalKey also returns an empty key, which stops the postal searches.
    m_postalLayout = 4;
    m_areaIndexLayout = 2;
    // Released last, after the tables that may have been reading through it.
    m_sfs = SfsRegistryPtr();
}

// One record per element id holds several cookies, and `storedWord` says which one applies. A
// stored 0 means no area and is returned as -1, as are a closed table, an unknown id and a column
// past the record's end.
std::int32_t DatasetTables::areaCookieOf(std::uint32_t id, std::uint32_t storedWord)
{
    ScopedLockGuard guard(m_lock);
    if (!m_areaCookies.isOpen())
        return -1;
    const auto key = key32(id);
    const FsrCursorHolder found = m_areaCookies.find(span(key), false);
    if (!found.valid())
        return -1;
    // Bits 2 to 7, left in place, are already a byte offset in steps of 4. 0x0109 gives 8, and
    // with the 4 bytes of the id in front the cookie is read at offset 12. Bits 0 and 1 do not
    // take part.
    byteio::ByteReader r = readerAt(found.cursor().record(), 4 + (storedWord & 0xFC));
    const std::int32_t cookie = r.i32();
    return !r.ok() || cookie == 0 ? -1 : cookie;
}

std::uint32_t DatasetTables::maxAreaCookie()
{
    ScopedLockGuard guard(m_lock);
    if (!m_areaCookies.isOpen() || m_areaCookies.recordCount() == 0)
        return 0;
    // Reads the first column of the last record, the id by which areaCookieOf searches, and
    // returns one less: 5001 gives 5000. A result of 0 also covers a closed or empty table and an
    // unreadable record.
    const FsrCursor last = m_areaCookies.recordAt(m_areaCookies.recordCount() - 1);
    byteio::ByteReader r = readerAt(last.record(), 0);
    const std::uint32_t first = r.u32();
    return r.ok() ? first - 1 : 0;
}

bool DatasetTables::postalCodeOf(std::uint32_t id, std::uint32_t storedWord, std::u16string& text)
{
    ScopedLockGuard guard(m_lock);
    if (!m_plzCookies.isOpen())
        return false;
    const auto key = key32(id);
    const FsrCursorHolder found = m_plzCookies.find(span(key), false);
    if (!found.valid())
        return false;
    // Bits 8 to 13 number a 16-byte column after the id: 0x0200 picks number 2, at offset 4 + 32 =
    // 36. They do not overlap the bits areaCookieOf uses, so one word serves both lookups.
    const std::size_t offset = 4 + 16 * ((storedWord >> 8) & 0x3F);
    const ByteSpan record = found.cursor().record();
    // The whole 16-byte column must lie inside the record.
    if (offset + 16 > record.size)
        return false;
    return textAt(record, offset, 16, text);
}

// Adds the pairs of all records with this id to `list` without clearing it. The result says
// whether the list holds anything, so it speaks for this id just when the list came in empty.
bool DatasetTables::entryPointsOf(
    std::uint32_t id, std::vector<std::pair<std::uint32_t, std::uint32_t>>& list)
{
    ScopedLockGuard guard(m_lock);
    if (!m_entryPoints.isOpen())
        return false;
    const auto key = key32(id);
    for (FsrCursorHolder h = m_entryPoints.find(span(key), false); h.valid(); h.nextMatching()) {
        byteio::ByteReader r = readerAt(h.cursor().record(), 4);
        const std::uint32_t a = r.u32();
        const std::uint32_t b = r.u32();
        if (r.ok())
            list.emplace_back(a, b);
    }
    return !list.empty();
}

// The table takes precedence: once it is open, an id it lacks yields false without asking the
// index. Numbers are appended to both sides in `info`, while scheme and distribution are
// overwritten, so with several records the last readable one decides them.
bool DatasetTables::houseNumbersOf(std::uint32_t id, HouseNumberInfo& info)
{
    ScopedLockGuard guard(m_lock);
    if (!m_houseNumbers.isOpen())
        return m_houseNumberIndex.isOpen() && m_houseNumberIndex.lookup(id, info);
    bool matched = false;
    const auto key = key32(id);
    for (FsrCursorHolder h = m_houseNumbers.find(span(key), false); h.valid(); h.nextMatching()) {
        // Starts behind the id and two further bytes that are not read here. The columns end at
        // byte 20; a shorter record is skipped without ending the search.
        byteio::ByteReader r = readerAt(h.cursor().record(), 6);
        const std::uint16_t side1 = r.u16();
        const std::uint16_t side2 = r.u16();
        const std::uint32_t number1 = r.u32();
        const std::uint32_t number2 = r.u32();
        const auto letter1 = std::int8_t(r.u8());
        const auto letter2 = std::int8_t(r.u8());
        if (!r.ok())
            continue;
        // Set before the numbers are looked at: a record whose numbers are both 0 still counts as
        // a match, even if it adds nothing to either side.
        matched = true;
        info.schemeSide1 = side1;
        info.schemeSide2 = side2;
        // As the house-number index reads them: codes of 10 and above spread a
        // range along the element, whose empty ends (0) keep their places;
        // lower codes list numbers, and a 0 there is no number.
        info.distribution = (side1 >= 10 || side2 >= 10) ? 1 : 0;
        // With scheme codes 3 and 4 a number 0 adds nothing; with 10 and 3 the distribution is 1
        // and the 0 is kept on both sides. The letter is a signed byte, and negative values are
        // stored as 0, the same as no letter.
        if (number1 != 0 || info.distribution == 1)
            info.side1.emplace_back(number1, std::uint16_t(letter1 > 0 ? letter1 : 0));
        if (number2 != 0 || info.distribution == 1)
            info.side2.emplace_back(number2, std::uint16_t(letter2 > 0 ? letter2 : 0));
    }
    return matched;
}

// Suppose the keys are 100 with code 1 and 200 with code 2. Id 50 lies before the first key and
// gives 1, 150 is found at 100 and moves on to 200 for 2, 200 matches exactly for 2, and 250 runs
// off the end and gives 0.
std::uint16_t DatasetTables::countryCodeOf(std::uint32_t id)
{
    ScopedLockGuard guard(m_lock);
    if (!m_countryCookies.isOpen())
        return 0;
    // Each record carries the last id of a run of one country: the id's run
    // ends at its own record or the next one. An id below the first key lies
    // in the first run; past the last key there is none.
    const auto key = key32(id);
    FsrCursor c = m_countryCookies.seek(span(key), false);
    if (!c.valid()) {
        c = m_countryCookies.recordAt(0);
        byteio::ByteReader first = readerAt(c.record(), 0);
        // Compared as signed numbers, in keeping with the Int32 key column. An id at or above the
        // first key that the search could not place gets 0 instead of the first country.
        const auto firstKey = std::int32_t(first.u32());
        if (!first.ok() || std::int32_t(id) >= firstKey)
            return 0;
        const std::uint16_t code = first.u16();
        return first.ok() ? code : 0;
    }
    byteio::ByteReader r = readerAt(c.record(), 0);
    // The comparison itself consumes the key. The other path moves to the next record and must
    // skip that record's key explicitly, so that on both paths the reader then stands on the
    // country code.
    if (r.u32() != id) {
        c.next();
        r = readerAt(c.record(), 0);
        (void)r.u32();
    }
    const std::uint16_t code = r.u16();
    return r.ok() ? code : 0;
}

// Replaces the content of `list`. A record has the id, a 32-bit value, a code of up to 6 bytes at
// offset 8 and the text from 14 to its end. Records under 14 bytes are skipped; one of exactly 14
// gives an entry with an empty text.
bool DatasetTables::signpostsOf(std::uint32_t id, std::vector<SignpostEntry>& list)
{
    ScopedLockGuard guard(m_lock);
    list.clear();
    if (!m_signpostInfo.isOpen())
        return false;
    const auto key = key32(id);
    for (FsxCursor c = m_signpostInfo.find(span(key), false); c.valid(); c.nextMatching()) {
        const ByteSpan record = c.record();
        byteio::ByteReader r = readerAt(record, 4);
        SignpostEntry entry;
        entry.value = r.u32();
        if (!r.ok() || record.size < 14)
            continue;
        const char* code = reinterpret_cast<const char*>(record.data) + 8;
        entry.code.assign(code, ::strnlen(code, 6));
        std::u16string text;
        (void)textAt(record, 14, record.size - 14, text);
        TitleCaseCopy(entry.text, text.data(), text.data() + text.size());
        list.push_back(std::move(entry));
    }
    return !list.empty();
}

// The other overload does the lookup and takes m_lock; the object is built after that lock is
// released. Null can mean that no record exists or that memory ran out.
RetrievalEngine::EngineHandle<DriverAssistRecord> DatasetTables::adasOf(std::uint32_t id)
{
    FsxCursor record;
    AdasSignCodes codes;
    if (!adasOf(id, record, codes))
        return {};
    return zeb::adopt<RetrievalEngine::EngineHandle<DriverAssistRecord>>(
        new (std::nothrow) DriverAssistRecord(record, std::move(codes)));
}

// Finds the record by its 16-bit code and reads up to 64 bytes of name from offset 4. An empty
// result covers a closed table, an unknown code and an empty name alike.
std::u16string DatasetTables::typeName(std::uint16_t code)
{
    ScopedLockGuard guard(m_lock);
    std::u16string name;
    if (!m_typeIndex.isOpen())
        return name;
    const auto key = key16(code);
    const FsrCursorHolder found = m_typeIndex.find(span(key), false);
    if (found.valid())
        (void)textAt(found.cursor().record(), 4, 64, name);
    return name;
}

// The list starts on the first record, so a caller reads current() before its first next(). m_lock
// covers just the creation: the list's own methods take no lock.
ElementTypeListPtr DatasetTables::listElementTypes()
{
    ScopedLockGuard guard(m_lock);
    if (!m_typeIndex.isOpen())
        return {};
    return zeb::adopt<ElementTypeListPtr>(new (std::nothrow) ElementTypeList(m_typeIndex.recordAt(0)));
}

// Scans the whole table, because a main code of 0 asks for the subcodes of all main codes. Results
// are added to `out`, the set drops duplicates, and the return value says whether the set holds
// anything, earlier content included.
bool DatasetTables::poiSubcodes(std::int16_t code, std::set<std::int16_t>& out)
{
    ScopedLockGuard guard(m_lock);
    if (!m_globalPois.isOpen())
        return false;
    for (FsrCursor c = m_globalPois.recordAt(0); c.valid(); c.next()) {
        byteio::ByteReader r = readerAt(c.record(), 0);
        const std::int16_t main = r.i16();
        const std::int16_t sub = r.i16();
        if (r.ok() && (code == 0 || main == code))
            out.insert(sub);
    }
    return !out.empty();
}

// 1 for the table, 2 for the index, 0 for neither, with the same preference as houseNumbersOf.
std::uint32_t DatasetTables::houseNumberSource()
{
    ScopedLockGuard guard(m_lock);
    if (m_houseNumbers.isOpen())
        return 1;
    return m_houseNumberIndex.isOpen() ? 2 : 0;
}

// Collects the names of one code from its records, one per language. Takes no lock itself, so it
// must be called with m_lock held. `nativeName` is not cleared, so callers pass it in empty. True
// means a readable record exists, which does not promise a name: with records in other languages
// below 100 alone, both strings stay empty.
bool DatasetTables::codeNames(const FsrTable& table, std::uint16_t code, std::uint16_t language,
    std::u16string& name, std::u16string& nativeName)
{
    if (!table.isOpen())
        return false;
    const auto key = key16(code);
    bool any = false;
    bool named = false;
    for (FsrCursorHolder h = table.find(span(key), false); h.valid(); h.nextMatching()) {
        byteio::ByteReader r = readerAt(h.cursor().record(), 2);
        const std::uint16_t recordLanguage = r.u16();
        std::u16string text;
        if (!r.ok() || !textAt(h.cursor().record(), 4, 64, text))
            continue;
        any = true;
        // The requested language is tested first, so a request for a language of 100 or more fills
        // `name` and not `nativeName`. If several records qualify, the last one wins.
        if (recordLanguage == language) {
            name = text;
            named = true;
        } else if (recordLanguage >= 100) {
            nativeName = text;
        }
    }
    // Falls back to the native name. If language 5 is requested and the records have languages 1
    // and 100, the text of 100 becomes both names.
    if (!named)
        name = nativeName;
    return any;
}

// The names decide whether the country exists. A country without an area in the tree is still
// returned, with cookie -1 and whatever box countryBox finds. m_lock is taken again by countryBox
// and already held when queryCountries calls, so it has to be re-enterable.
CountryInfoPtr DatasetTables::countryByCode(MapDatabase* database, std::uint16_t code, std::uint16_t language)
{
    ScopedLockGuard guard(m_lock);
    std::u16string name, nativeName;
    if (!codeNames(m_countries, code, language, name, nativeName))
        return {};
    const std::int32_t cookie = countryCookie(code);
    return zeb::adopt<CountryInfoPtr>(
        new (std::nothrow) CountryInfo(database, name, nativeName, code, language, cookie, countryBox(code)));
}

std::vector<CountryInfoPtr> DatasetTables::queryCountries(MapDatabase* database, std::uint16_t language)
{
    ScopedLockGuard guard(m_lock);
    std::vector<CountryInfoPtr> list;
    // Tries the codes 0 to 61 one by one and keeps those with a name record, so the list is in
    // code order. A country with a code above 61 is not listed but can still be fetched by its
    // code.
    for (std::uint16_t code = 0; code <= 61; ++code) {
        if (CountryInfoPtr country = countryByCode(database, code, language))
            list.push_back(country);
    }
    return list;
}

FederalStateInfoPtr DatasetTables::federalStateByCode(
    MapDatabase* database, std::uint16_t code, std::uint16_t language)
{
    ScopedLockGuard guard(m_lock);
    std::u16string name, nativeName;
    // An unopened state table ends here, which covers the older layout: open() does not open that
    // table there.
    if (!codeNames(m_federalStates, code, language, name, nativeName))
        return {};
    const std::int32_t cookie = federalStateCookie(code);
    const FloatBox box = cookie == -1 ? FloatBox {} : areaBox(std::uint32_t(cookie));
    return zeb::adopt<FederalStateInfoPtr>(
        new (std::nothrow) FederalStateInfo(database, name, nativeName, code, language, cookie, box));
}

std::vector<FederalStateInfoPtr> DatasetTables::queryFederalStates(
    MapDatabase* database, std::uint16_t country, std::uint16_t language)
{
    ScopedLockGuard guard(m_lock);
    std::vector<FederalStateInfoPtr> list;
    for (std::uint16_t i = 1; i <= 54; ++i) {
        // A state code carries the country in its high byte and the state's number, 1 to 54, in
        // the low one. Country 3 and number 5 give 0x0305, which is 773.
        if (FederalStateInfoPtr state
            = federalStateByCode(database, std::uint16_t(i | country << 8), language))
            list.push_back(state);
    }
    return list;
}

// Countries are the direct children of the record at offset 0, and their names are their codes in
// decimal digits. Takes no lock, so the caller holds m_lock.
std::int32_t DatasetTables::countryCookie(std::uint16_t code) const
{
    if (m_oldLayout || !m_areaTree.isOpen())
        return -1;
    const AreaRecord root = m_areaTree.recordAt(0);
    for (std::uint32_t i = 0; i < root.childCount(); ++i) {
        const std::uint32_t offset = root.child(i);
        const AreaRecord country = m_areaTree.recordAt(offset);
        if (country.exists() && decimalName(country.name()) == code)
            return cookieOfOffset(offset);
    }
    return -1;
}

std::int32_t DatasetTables::federalStateCookie(std::uint16_t code) const
{
    if (m_oldLayout || !m_areaTree.isOpen())
        return -1;
    const AreaRecord root = m_areaTree.recordAt(0);
    for (std::uint32_t i = 0; i < root.childCount(); ++i) {
        const AreaRecord country = m_areaTree.recordAt(root.child(i));
        // The high byte of the state code picks the country: for 773 that is 3. The state's own
        // name holds the full code, "773", which is what isState compares.
        if (!country.exists() || decimalName(country.name()) != code >> 8)
            continue;
        // The states are the country's children, or, when its first child is
        // not a state, the children of its children.
        auto isState = [&](std::uint32_t offset) {
            const AreaRecord state = m_areaTree.recordAt(offset);
            return state.exists() && decimalName(state.name()) == code;
        };
        // The first child alone decides, for all children of the country, whether the states sit
        // directly below it or one step deeper.
        const bool below = country.childCount() > 0 && m_areaTree.levelOf(country.child(0)) != 8;
        for (std::uint32_t k = 0; k < country.childCount(); ++k) {
            if (!below) {
                if (isState(country.child(k)))
                    return cookieOfOffset(country.child(k));
                continue;
            }
            const AreaRecord child = m_areaTree.recordAt(country.child(k));
            for (std::uint32_t j = 0; j < child.childCount(); ++j) {
                if (isState(child.child(j)))
                    return cookieOfOffset(child.child(j));
            }
        }
    }
    return -1;
}

// The key has the shape of the table's first columns: two group bytes, low byte first, from layout
// 2 on, then the text in exactly 16 bytes, cut or filled with zeros. That makes 18 bytes, or 16
// for layouts 0 and 1. An empty key means that no search is possible.
std::vector<std::uint8_t> DatasetTables::postalKey(const std::u16string& text, std::uint16_t group) const
{
    std::vector<std::uint8_t> key;
    if (m_postalLayout >= 4)
        return key;
    if (m_postalLayout >= 2) {
        key.push_back(std::uint8_t(group));
        key.push_back(std::uint8_t(group >> 8));
    }
    std::string narrow = platform::toNarrow(text);
    narrow.resize(16, '\0');
    key.insert(key.end(), narrow.begin(), narrow.end());
    return key;
}

// A search without a match still returns a cursor, one on which next() gives false at once. Null
// is left for a closed table, a layout without a key and lack of memory.
PostalCodeCursorPtr DatasetTables::postalCodeCursor(
    const std::u16string& text, std::uint16_t group, bool prefix)
{
    ScopedLockGuard guard(m_lock);
    const std::vector<std::uint8_t> key = postalKey(text, group);
    if (!m_postalCodes.isOpen() || key.empty())
        return {};
    const FsrCursorHolder holder = m_postalCodes.find({ key.data(), std::uint32_t(key.size()) }, prefix);
    return zeb::adopt<PostalCodeCursorPtr>(
        new (std::nothrow) PostalCodeCursor(holder, m_postalLayout, group));
}

FloatBox DatasetTables::postalAreaBox(const std::u16string& text, std::uint16_t group, std::uint32_t selector)
{
    ScopedLockGuard guard(m_lock);
    FloatBox box {};
    const std::vector<std::uint8_t> key = postalKey(text, group);
    if (!m_postalCodes.isOpen() || key.empty())
        return box;
    // These two values ask for the union over all records with the key. Any other value returns
    // the box of the first record with that selector, or the initial box if there is none.
    const bool all = selector == 0xFFFFFFFF || selector == 0xFFFFFFFE;
    bool any = false;
    for (FsrCursorHolder h = m_postalCodes.find({ key.data(), std::uint32_t(key.size()) }, false); h.valid();
         h.nextMatching()) {
        PostalCodeRecord record;
        if (!PostalCodeRecord::decode(h.cursor().record(), m_postalLayout, record))
            continue;
        // The decoded selector: layouts 0 to 2 hold none.
        if (!all) {
            if (record.selector == selector)
                return record.box;
            continue;
        }
        // The first box replaces the initial one and is not united with it, so the initial
        // coordinates cannot widen the result.
        if (any)
            box.unite(record.box);
        else
            box = record.box;
        any = true;
    }
    return box;
}

// ---------------------------------------------------------------- areas

bool AreaIndexRecord::decode(const FsrQuery& query, std::uint32_t layout, AreaIndexRecord& out)
{
    out = AreaIndexRecord();
    if (!query.valid())
        return false;
    // Layout 1 is read by fixed offsets: id at 0, parent at 4, the 64-byte name at 8, level at 72
    // and box at 76, so a record needs 92 bytes. Layout 0 goes through the column descriptions and
    // fills in id, parent and name; level and box keep their defaults.
    if (layout == 1) {
        const ByteSpan record = query.holder().cursor().record();
        byteio::ByteReader r(record.data, record.size);
        out.id = r.i32();
        out.parent = r.i32();
        r.skip(64);
        out.level = r.i32();
        const FloatBox box = boxAt(r);
        if (!r.ok())
            return false;
        out.box = box;
        const char* name = reinterpret_cast<const char*>(record.data) + 8;
        out.name.assign(name, ::strnlen(name, 64));
        return true;
    }
    if (layout != 0 || !query.columns() || query.columns()->count() < 3)
        return false;
    const FieldValue id = query.field(0);
    const FieldValue parent = query.field(1);
    const FieldValue name = query.field(2);
    out.id = std::int32_t(byteio::loadU32(id.data()));
    out.parent = std::int32_t(byteio::loadU32(parent.data()));
    out.name = std::string(name.text());
    return true;
}

bool DatasetTables::areaIndexRecord(std::int32_t id, AreaIndexRecord& out)
{
    ScopedLockGuard guard(m_lock);
    if (!m_areaIndex.isOpen())
        return false;
    const auto key = key32(std::uint32_t(id));
    const FsrQuery query
        = FsrQuery::firstMatch(m_areaIndex, FieldValue::fromColumn(key.data(), FieldType::Int32), false);
    return AreaIndexRecord::decode(query, m_areaIndexLayout, out);
}

// Climbs from the area itself towards its parents, whose level numbers are expected to grow. An
// area already of the sought level is its own answer.
std::int32_t DatasetTables::areaIndexAncestor(std::int32_t id, std::int32_t level)
{
    ScopedLockGuard guard(m_lock);
    // Walked step by step and bounded: parents may form a cycle.
    for (std::uint32_t step = 0; step < kMaxAreaWalk; ++step) {
        AreaIndexRecord record;
        // Once a level above the sought one is met, climbing further cannot help. Looking for 9
        // along levels 5, 8 and 10 ends with -1 at the 10.
        if (!areaIndexRecord(id, record) || record.level > level)
            return -1;
        if (record.level == level)
            return id;
        id = record.parent;
    }
    return -1;
}

AreaRecord DatasetTables::treeRecord(std::uint32_t cookie) const
{
    if (m_oldLayout || isNoArea(cookie))
        return {};
    // Bit 0 chooses the tree and the rest is the offset: cookie 16385 is offset 8192 in the name
    // tree, 16384 the same offset in the entity tree.
    return ((cookie & 1) ? m_nameAreaTree : m_areaTree).recordAt(cookie >> 1);
}

std::u16string DatasetTables::areaName(std::uint32_t cookie)
{
    ScopedLockGuard guard(m_lock);
    std::string text;
    std::int32_t level = -1;
    if (m_oldLayout) {
        AreaIndexRecord record;
        if (isNoArea(cookie) || !areaIndexRecord(std::int32_t(cookie), record))
            return {};
        text = record.name;
        level = record.level;
    } else {
        const AreaRecord record = treeRecord(cookie);
        if (!record.exists())
            return {};
        text = record.name();
        level = std::int32_t(record.level());
    }
    // Countries and states are named by their codes; their names come from
    // the code tables (language 0: the native name unless the table holds
    // names of language 0).
    std::u16string name, nativeName;
    // If the code table has no record for the area, the result is an empty string, not the digits
    // of the code.
    if (level == 10) {
        (void)codeNames(m_countries, decimalName(text), 0, name, nativeName);
        return titleCased(name);
    }
    // Limited to the newer layout because the state table is opened there alone. A level 8 area of
    // the older layout keeps the text of its index record.
    if (level == 8 && !m_oldLayout) {
        (void)codeNames(m_federalStates, decimalName(text), 0, name, nativeName);
        return titleCased(name);
    }
    return platform::toWide(text);
}

// An empty box stands for no area, an unknown one, or an older index record without a box. Callers
// such as citiesOfArea test for it before searching.
FloatBox DatasetTables::areaBox(std::uint32_t cookie)
{
    ScopedLockGuard guard(m_lock);
    if (isNoArea(cookie))
        return {};
    if (m_oldLayout) {
        AreaIndexRecord record;
        if (!areaIndexRecord(std::int32_t(cookie), record) || !record.hasBox())
            return {};
        return record.box;
    }
    const AreaRecord record = treeRecord(cookie);
    return record.exists() ? record.box() : FloatBox {};
}

FloatBox DatasetTables::countryBox(std::uint16_t code)
{
    ScopedLockGuard guard(m_lock);
    FloatBox box {};
    if (m_oldLayout) {
        // The union over every record of level 10 named with the code. A
        // table of layout 0 holds no levels, so it gives no box.
        if (!m_areaIndex.isOpen())
            return box;
        // The older layout compares the name as text, so "7" matches code 7 but "07" does not. The
        // newer layout below compares the number read from the digits.
        const std::string text = std::to_string(code);
        bool any = false;
        for (FsrCursor c = m_areaIndex.recordAt(0); c.valid(); c.next()) {
            AreaIndexRecord record;
            const FsrQuery query(FsrCursorHolder(c, KeyCopyPtr()), m_areaIndex.columns());
            if (!AreaIndexRecord::decode(query, m_areaIndexLayout, record) || record.level != 10
                || record.name != text || !record.hasBox())
                continue;
            if (any)
                box.unite(record.box);
            else
                box = record.box;
            any = true;
        }
        return box;
    }
    if (!m_areaTree.isOpen())
        return box;
    // Every record of the entity tree in file order; a page's unused rest
    // (length 0) continues on the next page.
    const std::uint32_t pages = m_areaTree.file()->pageCount();
    // An offset contains the page number above its low 13 bits: 8200 is byte 8 of page 1.
    std::uint32_t offset = 0;
    while ((offset >> 13) < pages) {
        const AreaRecord record = m_areaTree.recordAt(offset);
        // An offset that does not grow is treated like the unused end of a page. That keeps the
        // loop moving forward, so it ends even on damaged data. From 10000 the scan goes on at
        // 16384, the start of page 2.
        if (!record.exists() || record.nextOffset() <= offset) {
            offset = ((offset >> 13) + 1) << 13;
            continue;
        }
        const std::string_view name = record.name();
        // The first character is checked because decimalName gives 0 for a name without digits,
        // which would otherwise pass for country code 0.
        if (record.level() == 10 && !name.empty() && name[0] >= '0' && name[0] <= '9'
            && decimalName(name) == code)
            return record.box();
        offset = record.nextOffset();
    }
    return box;
}

std::int32_t DatasetTables::namedAreaOf(std::uint32_t offset) const
{
    if (!m_nameAreaTree.isOpen())
        return -1;
    // Starts at the area itself and climbs through its parents until one lies in a named area of
    // level 20, so the closest enclosing one is found. The bound ends the walk if the parents form
    // a cycle.
    for (std::uint32_t step = 0; step < kMaxAreaWalk && offset != kNoParent; ++step) {
        // (named area, entity area) pairs: the entity area lies inside the named one.
        for (const AreaIdPair& pair : m_areaIds.up()) {
            // The pairs are looked up by their second member while range() selects by the first,
            // hence the scan over all of them. down() cannot serve instead: it leads to named
            // areas inside an entity area, not around it.
            if (pair.second == offset && m_nameAreaTree.levelOf(pair.first) == 20)
                return std::int32_t(pair.first * 2 + 1);
        }
        const AreaRecord record = m_areaTree.recordAt(offset);
        if (!record.exists())
            break;
        offset = record.parent();
    }
    return -1;
}

// The result is a cookie or -1. A cookie of the name tree is answered within that tree. For an
// entity area, level 20 is special: such areas are found through the pairs, not among the
// ancestors in the entity tree.
std::int32_t DatasetTables::parentArea(std::uint32_t cookie, std::uint32_t level)
{
    ScopedLockGuard guard(m_lock);
    if (isNoArea(cookie))
        return -1;
    if (m_oldLayout)
        return areaIndexAncestor(std::int32_t(cookie), std::int32_t(level));
    const std::uint32_t offset = cookie >> 1;
    if (cookie & 1)
        return m_nameAreaTree.isOpen() ? std::int32_t(m_nameAreaTree.areaOfLevel(offset, level)) : -1;
    if (!m_areaTree.isOpen())
        return -1;
    if (level == 20)
        return namedAreaOf(offset);
    return std::int32_t(m_areaTree.ancestorOfLevel(offset, level));
}

std::int32_t DatasetTables::areaLevel(std::uint32_t cookie)
{
    ScopedLockGuard guard(m_lock);
    if (isNoArea(cookie))
        return -1;
    if (m_oldLayout) {
        AreaIndexRecord record;
        return areaIndexRecord(std::int32_t(cookie), record) ? record.level : -1;
    }
    const AreaRecord record = treeRecord(cookie);
    return record.exists() ? std::int32_t(record.level()) : -1;
}

// Appends to `ids`, and the result says whether it holds anything at all. In the newer layout the
// entries are cookies of both trees, even and odd. An area reachable along several paths is
// appended several times, so callers must cope with duplicates.
bool DatasetTables::areaElementIds(std::uint32_t cookie, std::vector<std::uint32_t>& ids)
{
    ScopedLockGuard guard(m_lock);
    if (isNoArea(cookie))
        return false;
    if (m_oldLayout) {
        (void)m_areaPoints.expand(cookie, ids);
        return !ids.empty();
    }
    // The children of a tree record, one level deep.
    auto children = [](const AreaTree& tree, std::uint32_t offset, std::vector<std::uint32_t>& out) {
        const AreaRecord record = tree.recordAt(offset);
        for (std::uint32_t i = 0; record.exists() && i < record.childCount(); ++i)
            out.push_back(record.child(i));
    };
    const AreaTree& entity = m_areaTree;
    const AreaTree& named = m_nameAreaTree;
    std::vector<std::uint32_t> step1;
    std::vector<std::uint32_t> w;
    if ((cookie & 1) == 0) {
        const std::uint32_t e = cookie >> 1;
        // An entity area is expanded in three stages: its children, the named areas inside it or
        // inside those children, and the entity areas inside those named ones. Areas found through
        // pairs come with their own children.
        children(entity, e, step1);
        for (std::uint32_t o : step1)
            ids.push_back(o * 2);
        auto namedInside = [&](std::uint32_t key) {
            for (const AreaIdPair& pair : AreaIdFile::range(m_areaIds.down(), key)) {
                children(named, pair.second, w);
                w.push_back(pair.second);
            }
        };
        namedInside(e);
        for (std::uint32_t o : step1)
            namedInside(o);
        for (std::uint32_t o : w)
            ids.push_back(o * 2 + 1);
        // A second list is needed because the loop below runs over `w`; appending to `w` there
        // would invalidate the iteration.
        std::vector<std::uint32_t> w2;
        for (std::uint32_t o : w) {
            for (const AreaIdPair& pair : AreaIdFile::range(m_areaIds.up(), o)) {
                children(entity, pair.second, w2);
                w2.push_back(pair.second);
            }
        }
        for (std::uint32_t o : w2)
            ids.push_back(o * 2);
    } else {
        // The mirror case from a named area: its children, then the entity areas inside it or
        // inside those children, together with their children. It stops there and does not cross
        // back to named areas.
        const std::uint32_t n = cookie >> 1;
        children(named, n, step1);
        for (std::uint32_t o : step1)
            ids.push_back(o * 2 + 1);
        for (const AreaIdPair& pair : AreaIdFile::range(m_areaIds.up(), n)) {
            children(entity, pair.second, w);
            w.push_back(pair.second);
        }
        for (std::uint32_t o : step1) {
            for (const AreaIdPair& pair : AreaIdFile::range(m_areaIds.up(), o)) {
                w.push_back(pair.second);
                children(entity, pair.second, w);
            }
        }
        for (std::uint32_t o : w)
            ids.push_back(o * 2);
    }
    return !ids.empty();
}

std::uint16_t DatasetTables::federalStateCodeOf(std::uint32_t cookie)
{
    ScopedLockGuard guard(m_lock);
    if (!m_federalStates.isOpen())
        return 0;
    // Without a state above the area this is -1, which treeRecord turns into an empty record, and
    // the result is 0.
    const std::int32_t state = parentArea(cookie, 8);
    const AreaRecord record = treeRecord(std::uint32_t(state));
    return record.exists() ? decimalName(record.name()) : 0;
}

// ---------------------------------------------------------------- cities

CityRecord::CityRecord(std::u16string name, std::u16string secondName, std::uint16_t type,
    std::uint32_t elementId, std::int32_t areaCookie, std::u16string postalCode, const FloatBox& box)
    : m_name(std::move(name))
    , m_secondName(std::move(secondName))
    , m_type(type)
    , m_elementId(elementId)
    , m_areaCookie(areaCookie)
    , m_postalCode(std::move(postalCode))
    , m_box(box)
{
    // Keeps at most 16 UTF-16 units of the code, whatever the database lookup returned.
    if (m_postalCode.size() > 16)
        m_postalCode.resize(16);
}

FloatBox DatasetTables::elementBox(MapDatabase* database, std::uint32_t id)
{
    // Takes no lock itself; the callers here already hold the map lock, as the element lookup goes
    // through the database.
    if (!database)
        return {};
    const RetrievalEngine::MapElementHandle element = database->doElementById(id);
    return element ? element->boundingBox() : FloatBox {};
}

CityRecordPtr DatasetTables::cityOfNameRecord(MapDatabase* database, ByteSpan record)
{
    // The map lock comes first and m_lock second, as in the other methods here that take both.
    // Taking them the other way round in one place could deadlock two threads.
    MapLockGuard mapLockGuard;
    ScopedLockGuard guard(m_lock);
    // Name (Text64), the cookie of the city's area, the type.
    byteio::ByteReader r = readerAt(record, 64);
    const std::uint32_t cookie = r.u32();
    const std::uint16_t type = r.u16();
    std::u16string text;
    if (!r.ok() || !textAt(record, 0, 64, text))
        return {};
    const std::u16string name = titleCased(text);
    std::u16string secondName = name;
    // Stands for "no element" and remains if the area record is missing. The city is still
    // returned then, with its name and type but no postal code or area cookie.
    std::uint32_t id = 0xFFFFFFFF;
    FloatBox box {};
    const AreaRecord area = treeRecord(cookie);
    if (area.exists()) {
        id = area.elementId();
        box = area.box();
    }
    std::int32_t areaCookie = -1;
    std::u16string postalCode;
    if (database && id != 0 && id != 0xFFFFFFFF) {
        areaCookie = database->lookupAttribute(id);
        (void)database->lookupShortText(id, postalCode);
        const RetrievalEngine::MapElementHandle element = database->doElementById(id);
        if (element) {
            // The area's box is preferred; the element's own box fills in only when that one is
            // empty.
            if (box.isEmpty())
                box = element->boundingBox();
            // Types from 101 on keep the table name as second name too; below that the element's
            // name replaces it.
            if (type < 101)
                secondName = element->name();
        }
    }
    return zeb::adopt<CityRecordPtr>(new (std::nothrow)
            CityRecord(name, std::move(secondName), type, id, areaCookie, std::move(postalCode), box));
}

// `nameOffset` is 0 for the table by name and 2 for the table by country, whose records begin with
// the country code. The other columns shift along with it, so the cookie is at 64 or 66.
CityRecordPtr DatasetTables::cityOfAllCitiesRecord(
    MapDatabase* database, ByteSpan record, std::uint32_t nameOffset)
{
    MapLockGuard mapLockGuard;
    ScopedLockGuard guard(m_lock);
    // Name (Text64), the area cookie, the element id, the type.
    byteio::ByteReader r = readerAt(record, std::size_t(nameOffset) + 64);
    std::int32_t cookie = r.i32();
    const std::uint32_t id = r.u32();
    const std::uint16_t type = r.u16();
    std::u16string text;
    if (!r.ok() || !textAt(record, nameOffset, 64, text))
        return {};
    const std::u16string name = titleCased(text);
    FloatBox box {};
    // A city that is its own area has the element's box and no area.
    if (std::uint32_t(cookie) == id) {
        cookie = -1;
        box = elementBox(database, id);
    } else {
        box = areaBox(std::uint32_t(cookie));
    }
    std::u16string postalCode;
    std::u16string secondName = name;
    if (database) {
        (void)database->lookupShortText(id, postalCode);
        const RetrievalEngine::MapElementHandle element = database->doElementById(id);
        // An element without a name must not wipe the second name, which already holds the
        // title-cased table name.
        if (element && !element->name().empty())
            secondName = element->name();
    }
    return zeb::adopt<CityRecordPtr>(new (std::nothrow)
            CityRecord(name, std::move(secondName), type, id, cookie, std::move(postalCode), box));
}

CityRecordPtr DatasetTables::cityOfElement(MapDatabase* database, std::uint32_t id, std::uint16_t language)
{
    if (!database)
        return {};
    MapLockGuard mapLockGuard;
    RidRecord record;
    // Refuses the two values that mean no element, ids the index does not know and elements of a
    // kind other than 0. AreaCitySearch steps over elements for which this returns null.
    if (id == 0 || id == 0xFFFFFFFF || !database->index().isOpen() || !database->index().record(id, record)
        || elementKind(record.type) != 0)
        return {};
    // The attribute word of the index record is the `storedWord` areaCookieOf expects. The same
    // word also supplies bit 0 for the box below and the column for the postal code.
    const std::int32_t cookie = areaCookieOf(id, record.attributes);
    FloatBox box {};
    // With bit 0 clear the element brings its own box, and a missing area does no harm. With it
    // set the box has to come from the area, so an element without one gives no city.
    if ((record.attributes & 1) == 0) {
        box = elementBox(database, id);
    } else {
        if (isNoArea(std::uint32_t(cookie)))
            return {};
        box = areaBox(std::uint32_t(cookie));
    }
    std::vector<NameAlternative> names;
    if (!database->readName(id, names) || names.empty())
        return {};
    // The first name is always the main name. The second is the first one in the requested
    // language, or the main name again if that language is missing.
    std::u16string second = names.front().text;
    for (const NameAlternative& n : names) {
        if (n.language == language) {
            second = n.text;
            break;
        }
    }
    std::u16string postalCode;
    (void)database->lookupShortTextOf(id, record.attributes, postalCode);
    return zeb::adopt<CityRecordPtr>(new (std::nothrow) CityRecord(titleCased(names.front().text),
        titleCased(second), record.type, id, cookie, std::move(postalCode), box));
}

namespace {

// The key of a city-name query: the 16-bit code of the tables that begin
// with one, then the name as 64 bytes of 8-bit text.
std::vector<std::uint8_t> cityKey(const std::u16string& name, bool withCode, std::uint16_t code)
{
    // Gives 64 bytes, or 66 with the code in front, low byte first. The name is cut or filled with
    // zeros to exactly 64, so the key lines up with the table's columns.
    std::vector<std::uint8_t> key;
    if (withCode) {
        key.push_back(std::uint8_t(code));
        key.push_back(std::uint8_t(code >> 8));
    }
    std::string narrow = platform::toNarrow(name);
    narrow.resize(64, '\0');
    key.insert(key.end(), narrow.begin(), narrow.end());
    return key;
}

// The span does not own the bytes. In the searches below it points into a temporary that lives
// until the end of the full expression, so it must not be stored for later use.
ByteSpan keySpan(const std::vector<std::uint8_t>& key) { return { key.data(), std::uint32_t(key.size()) }; }

template <class Iterator, class... Args> TableResultIteratorPtr makeSearch(Args&&... args)
{
    return zeb::adopt<TableResultIteratorPtr>(new (std::nothrow) Iterator(std::forward<Args>(args)...));
}

} // namespace

// Picks the table by layout and by how much is given. `state` counts only in the newer layout and
// together with a country. Null means that the table needed is closed or memory ran out; a search
// without hits gives an iterator that is not valid.
TableResultIteratorPtr DatasetTables::searchCities(MapDatabase* database, const std::u16string& prefix,
    std::uint16_t country, std::uint16_t state, bool alternatives)
{
    MapLockGuard mapLockGuard;
    ScopedLockGuard guard(m_lock);
    if (m_oldLayout) {
        if (country == 0) {
            if (!m_allCitiesByName.isOpen())
                return {};
            const NameSearch search
                = m_allCitiesByName.search(keySpan(cityKey(prefix, false, 0)), alternatives);
            return makeSearch<CityNameSearch>(database, *this, search);
        }
        if (!m_allCitiesByCountry.isOpen())
            return {};
        const NameSearch search
            = m_allCitiesByCountry.search(keySpan(cityKey(prefix, true, country)), alternatives);
        return makeSearch<CountryCityNameSearch>(database, *this, search);
    }
    if (!m_citiesByName.isOpen())
        return {};
    if (country == 0) {
        const NameSearch search = m_citiesByName.search(keySpan(cityKey(prefix, false, 0)), alternatives);
        return makeSearch<CitySearch>(database, *this, search);
    }
    if (state == 0) {
        if (!m_citiesByCountry.isOpen())
            return {};
        const NameSearch search
            = m_citiesByCountry.search(keySpan(cityKey(prefix, true, country)), alternatives);
        return makeSearch<CountryCitySearch>(database, *this, search);
    }
    if (!m_citiesByCountryState.isOpen())
        return {};
    // The state code already contains the country in its high byte, so the state alone is the key:
    // 773 for state 5 of country 3.
    const NameSearch search
        = m_citiesByCountryState.search(keySpan(cityKey(prefix, true, state)), alternatives);
    return makeSearch<StateCitySearch>(database, *this, search);
}

TableResultIteratorPtr DatasetTables::citiesOfArea(MapDatabase* database, std::uint32_t cookie)
{
    MapLockGuard mapLockGuard;
    ScopedLockGuard guard(m_lock);
    if (isNoArea(cookie))
        return {};
    const std::int32_t level = areaLevel(cookie);
    if (level == 8 || level == 10) {
        std::string name;
        if (m_oldLayout) {
            AreaIndexRecord record;
            if (areaIndexRecord(std::int32_t(cookie), record))
                name = record.name;
        } else {
            name = std::string(treeRecord(cookie).name());
        }
        // Name and code are the same thing for countries and states. A state "773" is searched
        // with country 773 >> 8 = 3, which here merely has to be non-zero to reach the state
        // table, and state 773.
        const std::uint16_t code = decimalName(name);
        // A state's cities from its table, a country's from the country table.
        if (level == 8 && !m_oldLayout)
            return searchCities(database, u"", std::uint16_t(code >> 8), code, false);
        if (level == 10)
            return searchCities(database, u"", code, 0, false);
    }
    // Other levels, and states of the older layout, have no city table of their own and are
    // searched by their box. That can include cities of neighbouring areas which reach into the
    // box.
    const FloatBox box = areaBox(cookie);
    if (box.isEmpty() || !database)
        return {};
    return makeSearch<AreaCitySearch>(database, *this, toIntBox(box));
}

// True means that the id has a record, even if no sign codes are known for it. `signCodes` is
// always cleared, whereas `record` is left untouched when the result is false.
bool DatasetTables::adasOf(std::uint32_t id, FsxCursor& record, std::set<std::int32_t>& signCodes)
{
    ScopedLockGuard guard(m_lock);
    signCodes.clear();
    if (!m_adas.isOpen())
        return false;
    const auto key = key32(id);
    FsxCursor found = m_adas.find(span(key), false);
    if (!found.valid())
        return false;
    record = found;
    if (!m_signpostsLoaded)
        return true;
    const auto listed = m_signposts.cookieSigns().find(id);
    if (listed == m_signposts.cookieSigns().end())
        return true;
    for (std::uint16_t code : listed->second) {
        const int value = m_signposts.enumOf(code);
        // Packs two numbers into one: the code in the low 16 bits and its enum value above them.
        // Code 5 with value 2 becomes 131077.
        signCodes.insert(std::int32_t(std::uint32_t(code) | std::uint32_t(value) << 16));
    }
    return true;
}
