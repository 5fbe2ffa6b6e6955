/*
 * Opens the tables and area trees found in a map's folder and answers lookups from them by element
 * id, country, state or postal code. A lookup typically turns its id or code into bytes laid out
 * like the key column, finds the matching records and reads their fields at fixed offsets through
 * a bounded reader. open chooses between two folder layouts and notes the postal column layout,
 * which later governs both how postal keys are built and how records are decoded. The lookups hold
 * the dataset lock and some call each other under it, so it has to be re-entrant; the cookie, name
 * and key helpers rely on their caller's lock. open and close do not take it, so no lookup may run
 * beside them.
 */
#include "mapdata/storage/datasettables.h"

#include <new>

#include "foundation/byteio.h"
#include "mapdata/storage/titlecase.h"
#include "platform/text/codepage.h"

#include <bit>
#include <cstring>

namespace {

// The element id (or any 32-bit key) as the bytes of an Int32 key column.
std::array<std::uint8_t, 4> key32(std::uint32_t v)
{
    // The shifts put the low byte first whatever the host's byte order: 0x01020304 becomes 04 03
    // 02 01.
    return { std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24) };
}
std::array<std::uint8_t, 2> key16(std::uint16_t v) { return { std::uint8_t(v), std::uint8_t(v >> 8) }; }

// The span only points into the array, so the array has to outlive its use. The lookups therefore
// keep the key in a named local instead of passing a temporary.
template <std::size_t N> ByteSpan span(const std::array<std::uint8_t, N>& bytes)
{
    return { bytes.data(), std::uint32_t(N) };
}

// A reader over the current record of a cursor, bounded by its size.
byteio::ByteReader readerAt(ByteSpan record, std::size_t offset)
{
    byteio::ByteReader r(record.data, record.size);
    // The offset may lie beyond a short record. Callers test ok() once, after their last read, and
    // rely on it to cover the seek and the reads before it.
    r.seek(offset);
    return r;
}

// Up to `max` bytes of 8-bit text from `offset`, ending at the first NUL or
// at the record's end, in the data set's code page. False when the offset
// lies outside the record.
bool textAt(ByteSpan record, std::size_t offset, std::size_t max, std::u16string& out)
{
    // An offset equal to the record size passes and gives an empty text with true. Refusing larger
    // ones also keeps the unsigned subtraction for the room from wrapping.
    if (!record.data || offset > record.size)
        return false;
    const char* begin = reinterpret_cast<const char*>(record.data) + offset;
    const std::size_t room = std::min<std::size_t>(max, record.size - offset);
    // The count stops at the room left, so a column filled to its last byte needs no NUL: 16
    // characters in a 16-byte column all come out.
    const std::size_t length = ::strnlen(begin, room);
    out = platform::toWide(std::string_view(begin, length));
    return true;
}

// Separate statements fix the read order to the column order, and bit_cast takes the stored bits
// unconverted. Nothing is checked here, so the caller has to test the reader afterwards.
FloatBox boxAt(byteio::ByteReader& r)
{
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
    // "773" gives 773 and "12a" gives 12. A name without a leading digit gives 0 and so compares
    // equal to code 0. The cut on return turns 65537 into 1.
    std::uint32_t value = 0;
    for (char c : name) {
        if (c < '0' || c > '9')
            break;
        value = value * 10 + std::uint32_t(c - '0');
    }
    return std::uint16_t(value);
}

// An area cookie is the record's offset in the area tree times two: offset 300 gives cookie 600.
// Both cookie searches go through here, which keeps them on the same scale.
std::int32_t cookieOfOffset(std::uint32_t offset) { return std::int32_t(offset * 2); }

std::u16string titleCased(const std::u16string& text)
{
    std::u16string out;
    TitleCaseCopy(out, text.data(), text.data() + text.size());
    return out;
}

} // namespace

// Title-casing is done once, at construction, whatever case the table stores. Code, cookie and box
// are kept as passed, including a cookie of -1 for an area the tree does not hold.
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

// The layout fixes the columns: 0 is the text alone, 1 adds a box, 2 puts a 16-bit group in front
// of both, 3 also has a 32-bit selector between text and box. With 16 bytes of text that makes 16,
// 32, 34 and 38 bytes. Other numbers, such as the 4 set by close, are refused.
bool PostalCodeRecord::decode(ByteSpan record, std::uint32_t layout, PostalCodeRecord& out)
{
    // The reset leaves the fields a layout lacks at their defaults and drops what the caller's
    // object held before, even when the result is false.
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
    // The text is stepped over by its full column width, since it may end early at a NUL while the
    // next column starts at a fixed place. textAt reads it at the end from its own offset.
    r.skip(16);
    if (layout == 3)
        out.selector = r.u32();
    if (layout != 0)
        out.box = boxAt(r);
    if (!r.ok())
        return false;
    return textAt(record, textAtOffset, 16, out.text);
}

// The holder comes in already placed on the first match, so a caller reads current() before the
// first next(). It may also stand on no record, and then next() returns false.
PostalCodeCursor::PostalCodeCursor(const FsrCursorHolder& holder, std::uint32_t layout, std::uint16_t value)
    : m_holder(holder)
    , m_layout(layout)
    , m_value(value)
{
}

bool PostalCodeCursor::next()
{
    // Testing before the step lets next() be called again after the end, where it keeps returning
    // false.
    if (!m_holder.valid())
        return false;
    m_holder.nextMatching();
    return m_holder.valid();
}

PostalCodeInfoPtr PostalCodeCursor::current() const
{
    PostalCodeRecord record;
    // A record that does not decode gives a null pointer, as does a failed allocation. Neither
    // ends the iteration, because the position is moved only by next().
    if (!PostalCodeRecord::decode(m_holder.cursor().record(), m_layout, record))
        return {};
    PostalCodeInfoPtr info = zeb::adopt<PostalCodeInfoPtr>(new (std::nothrow) PostalCodeInfo);
    if (info) {
        info->text = std::move(record.text);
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

std::int32_t ElementTypeList::current() const
{
    // The code is widened with its sign, so negative codes stay negative.
    byteio::ByteReader r = readerAt(m_cursor.record(), 0);
    const std::int16_t code = r.i16();
    return r.ok() ? code : -1;
}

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

void DatasetTables::open(const std::u16string& basePath, bool full)
{
    // Starting from closed tables and default layouts keeps a table that the new folder lacks from
    // answering with the previous map's data.
    close();
    m_full = full;
    m_sfs = sfsRegistry();
    const bool fallback = m_sfs && SfsLibrary::isAvailable(*m_sfs, u"");

    // Either separator counts: C:\maps\town gives the folder C:\maps, and the last part of the
    // path is not used.
    const std::size_t cut = basePath.find_last_of(u"\\/");
    const std::u16string folder = cut == std::u16string::npos ? std::u16string() : basePath.substr(0, cut);
    auto pathOf = [&](const WCHAR* name) { return folder + u"\\" + name; };

    // Mapped first; read through the containers when that fails and they are
    // available. A table refused for its columns is open and stays so.
    auto openTable = [&](DatasetTable which, FsrTable& table, std::uint32_t* layout = nullptr) {
        const std::u16string path = pathOf(datasetTableSchema(which).fileName);
        std::uint32_t found = 0;
        (void)openDatasetTable(which, table, path.c_str(), TableOpener::Mapped, found);
        if (!table.isOpen() && fallback)
            (void)openDatasetTable(which, table, path.c_str(), TableOpener::Cached, found);
        // The layout is written back whether or not the table opened, so it means something only
        // together with isOpen(), which the postal lookups test as well.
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
    // Whether this one table opens decides the layout of the whole folder. With it come the area
    // trees, the area ids and the country-wise city tables; without it the area index, the area
    // points and the other two city tables. Tables of the branch not taken stay closed from the
    // close() above.
    if (openTable(DatasetTable::CitiesByName, m_citiesByName)) {
        m_oldLayout = false;
        openTree(m_areaTree);
        // The link is made after the entity tree is opened and before the name tree is. close()
        // goes the other way and closes the name tree first.
        m_nameAreaTree.linkTo(m_areaTree);
        openTree(m_nameAreaTree);
        openTable(DatasetTable::CitiesByCountry, m_citiesByCountry);
        // State names are opened only when this city table is. Without it m_federalStates stays
        // closed and federalStateByCode returns null for every code.
        if (openTable(DatasetTable::CitiesByCountryState, m_citiesByCountryState))
            openTable(DatasetTable::FederalStates, m_federalStates);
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
    // The sign codes are optional: without them the ADAS lookups still find their record and
    // return it with an empty set of codes.
    m_signpostsLoaded = m_signposts.open(folder + u"\\adas");
    if (!m_houseNumberIndex.open(folder.c_str(), TableOpener::Mapped) && fallback)
        (void)m_houseNumberIndex.open(folder.c_str(), TableOpener::Cached);
}

// Runs at the start of open and in the destructor too, so it has to work on tables that were never
// opened.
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
    // Only the flag is reset here, so code that reads m_signposts has to test the flag first.
    m_signpostsLoaded = false;
    m_countryCookies.close();
    m_houseNumberIndex.close();
    m_areaIds.clear();
    m_areaPointsLoaded = m_typePointsLoaded = m_areaIdsLoaded = false;
    // 4 stands for no known postal layout: postalKey then returns an empty key and decode refuses
    // the record, so no search runs with the layout of an earlier map.
    m_postalLayout = 4;
    m_areaIndexLayout = 2;
    // The registry is let go last, once no table opened through the containers is still open.
    m_sfs = SfsRegistryPtr();
}

std::int32_t DatasetTables::areaCookieOf(std::uint32_t id, std::uint32_t storedWord)
{
    ScopedLockGuard guard(m_lock);
    if (!m_areaCookies.isOpen())
        return -1;
    const auto key = key32(id);
    const FsrCursorHolder found = m_areaCookies.find(span(key), false);
    if (!found.valid())
        return -1;
    // The masked bits are already a multiple of 4 and serve directly as the byte offset of a
    // 32-bit column behind the 4-byte id. A word of 0x020C gives 0x0C, so the cookie is read at
    // byte 16, the fourth column.
    byteio::ByteReader r = readerAt(found.cursor().record(), 4 + (storedWord & 0xFC));
    const std::int32_t cookie = r.i32();
    // A stored 0 counts as no cookie and gives the same -1 as a missing record or a column beyond
    // the record's end.
    return !r.ok() || cookie == 0 ? -1 : cookie;
}

std::uint32_t DatasetTables::maxAreaCookie()
{
    ScopedLockGuard guard(m_lock);
    if (!m_areaCookies.isOpen() || m_areaCookies.recordCount() == 0)
        return 0;
    // Takes the last record by position and answers one less than its first field: 5000 there
    // gives 4999.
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
    // The column number is scaled by the 16-byte column width behind the 4-byte id. A word of
    // 0x020C has column 2, so the text starts at byte 36.
    const std::size_t offset = 4 + 16 * ((storedWord >> 8) & 0x3F);
    const ByteSpan record = found.cursor().record();
    // The whole 16-byte column must lie inside the record.
    if (offset + 16 > record.size)
        return false;
    return textAt(record, offset, 16, text);
}

bool DatasetTables::entryPointsOf(
    std::uint32_t id, std::vector<std::pair<std::uint32_t, std::uint32_t>>& list)
{
    ScopedLockGuard guard(m_lock);
    if (!m_entryPoints.isOpen())
        return false;
    const auto key = key32(id);
    // An id may have several records, each giving the pair at bytes 4 to 11; short ones are passed
    // over. The list is appended to, not cleared, so the result also counts what the caller had in
    // it.
    for (FsrCursorHolder h = m_entryPoints.find(span(key), false); h.valid(); h.nextMatching()) {
        byteio::ByteReader r = readerAt(h.cursor().record(), 4);
        const std::uint32_t a = r.u32();
        const std::uint32_t b = r.u32();
        if (r.ok())
            list.emplace_back(a, b);
    }
    return !list.empty();
}

bool DatasetTables::houseNumbersOf(std::uint32_t id, HouseNumberInfo& info)
{
    ScopedLockGuard guard(m_lock);
    // The index stands in only for a table that is not open. An id missing from an open table is
    // not looked up there.
    if (!m_houseNumbers.isOpen())
        return m_houseNumberIndex.isOpen() && m_houseNumberIndex.lookup(id, info);
    bool matched = false;
    const auto key = key32(id);
    for (FsrCursorHolder h = m_houseNumbers.find(span(key), false); h.valid(); h.nextMatching()) {
        // Reading starts behind the id and two further bytes, and the fields run from byte 6 to
        // byte 19.
        byteio::ByteReader r = readerAt(h.cursor().record(), 6);
        const std::uint16_t side1 = r.u16();
        const std::uint16_t side2 = r.u16();
        const std::uint32_t number1 = r.u32();
        const std::uint32_t number2 = r.u32();
        const auto letter1 = std::int8_t(r.u8());
        const auto letter2 = std::int8_t(r.u8());
        if (!r.ok())
            continue;
        matched = true;
        // The schemes are overwritten by each record, so the last one read decides them, while the
        // numbers of all records are collected.
        info.schemeSide1 = side1;
        info.schemeSide2 = side2;
        // Number 0 means this side has no entry. The letter is read as signed and anything not
        // positive becomes 0, so byte 0xFF (-1) is stored as no letter.
        if (number1 != 0)
            info.side1.emplace_back(number1, std::uint16_t(letter1 > 0 ? letter1 : 0));
        if (number2 != 0)
            info.side2.emplace_back(number2, std::uint16_t(letter2 > 0 ? letter2 : 0));
    }
    return matched;
}

std::uint16_t DatasetTables::countryCodeOf(std::uint32_t id)
{
    ScopedLockGuard guard(m_lock);
    if (!m_countryCookies.isOpen())
        return 0;
    const auto key = key32(id);
    // Uses seek where the other id lookups use find: the position it returns may carry a different
    // id, and this is handled below.
    FsrCursor c = m_countryCookies.seek(span(key), false);
    if (!c.valid())
        return 0;
    byteio::ByteReader r = readerAt(c.record(), 0);
    // When the record reached has another id, the one after it supplies the code. Its id is read
    // only to bring the reader to the code at byte 4.
    if (r.u32() != id) {
        c.next();
        r = readerAt(c.record(), 0);
        (void)r.u32();
    }
    const std::uint16_t code = r.u16();
    return r.ok() ? code : 0;
}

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
        // The reader covers just the value. The code at bytes 8 to 13 is taken through a raw
        // pointer, so the size test is what bounds it. A record of exactly 14 bytes passes and has
        // an empty text.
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

RetrievalEngine::EngineHandle<DriverAssistRecord> DatasetTables::adasOf(std::uint32_t id)
{
    ScopedLockGuard guard(m_lock);
    if (!m_adas.isOpen())
        return {};
    const auto key = key32(id);
    FsxCursor c = m_adas.find(span(key), false);
    if (!c.valid())
        return {};
    AdasSignCodes codes;
    if (m_signpostsLoaded) {
        // Each sign code goes into the low 16 bits and its enum value into the high 16: code 5
        // with value 3 gives 0x00030005. An id without listed signs keeps an empty set, and the
        // record is still returned.
        const auto found = m_signposts.cookieSigns().find(id);
        if (found != m_signposts.cookieSigns().end())
            for (std::uint16_t code : found->second)
                codes.insert(std::int32_t(code | std::uint32_t(m_signposts.enumOf(code)) << 16));
    }
    return zeb::adopt<RetrievalEngine::EngineHandle<DriverAssistRecord>>(
        new (std::nothrow) DriverAssistRecord(c, std::move(codes)));
}

std::u16string DatasetTables::typeName(std::uint16_t code)
{
    ScopedLockGuard guard(m_lock);
    std::u16string name;
    if (!m_typeIndex.isOpen())
        return name;
    const auto key = key16(code);
    // Only the first record of the code is used. An empty result stands alike for a closed table,
    // an unknown code and an empty name.
    const FsrCursorHolder found = m_typeIndex.find(span(key), false);
    if (found.valid())
        (void)textAt(found.cursor().record(), 4, 64, name);
    return name;
}

ElementTypeListPtr DatasetTables::listElementTypes()
{
    ScopedLockGuard guard(m_lock);
    if (!m_typeIndex.isOpen())
        return {};
    // The list starts on the first record, so a caller checks isValid() and reads current() before
    // the first next().
    return zeb::adopt<ElementTypeListPtr>(new (std::nothrow) ElementTypeList(m_typeIndex.recordAt(0)));
}

bool DatasetTables::poiSubcodes(std::int16_t code, std::set<std::int16_t>& out)
{
    ScopedLockGuard guard(m_lock);
    if (!m_globalPois.isOpen())
        return false;
    // The whole table is walked, as the main code is compared record by record, and code 0 accepts
    // every main code. The set drops repeated subcodes; it is not cleared first, so earlier
    // content counts in the result.
    for (FsrCursor c = m_globalPois.recordAt(0); c.valid(); c.next()) {
        byteio::ByteReader r = readerAt(c.record(), 0);
        const std::int16_t main = r.i16();
        const std::int16_t sub = r.i16();
        if (r.ok() && (code == 0 || main == code))
            out.insert(sub);
    }
    return !out.empty();
}

std::uint32_t DatasetTables::houseNumberSource()
{
    ScopedLockGuard guard(m_lock);
    // The order is the same as in houseNumbersOf, so the answer names the source that lookup
    // really uses.
    if (m_houseNumbers.isOpen())
        return 1;
    return m_houseNumberIndex.isOpen() ? 2 : 0;
}

// Collects the names of one code over all its language records. True means at least one readable
// record exists, even if none fits the language and both names stay empty.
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
        // The requested language is tested first, so a record of language 101 fills name when 101
        // is asked for and nativeName otherwise. Records below 100 in other languages are ignored,
        // and among several that fit the last one wins.
        if (recordLanguage == language) {
            name = text;
            named = true;
        } else if (recordLanguage >= 100) {
            nativeName = text;
        }
    }
    // Without a record in the requested language the native name serves for both: asking for 1
    // with records 2 and 101 gives the text of 101.
    if (!named)
        name = nativeName;
    return any;
}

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
    // Both bounds are included. Codes without a name record come back null and are left out, so
    // the list is in code order without gaps.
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
    if (!codeNames(m_federalStates, code, language, name, nativeName))
        return {};
    // A state known to the names table but not to the tree still gets its info, with cookie -1 and
    // a zero box. The test keeps -1 from being passed on as area 0xFFFFFFFF.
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
    // The state number sits in the low byte and the country in the high byte: state 5 of country 3
    // is 5 | 768 = 773.
    for (std::uint16_t i = 1; i <= 54; ++i) {
        if (FederalStateInfoPtr state
            = federalStateByCode(database, std::uint16_t(i | country << 8), language))
            list.push_back(state);
    }
    return list;
}

std::int32_t DatasetTables::countryCookie(std::uint16_t code) const
{
    if (m_oldLayout || !m_areaTree.isOpen())
        return -1;
    // Record 0 is the root, and its children are taken as the countries, each matched by its name
    // read as a number. The caller holds the lock.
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
        // The high byte of the code picks the country, but the state's own name is compared with
        // the whole code: 773 looks for a country named "3" and in it a state named "773".
        if (!country.exists() || decimalName(country.name()) != code >> 8)
            continue;
        // The states are the country's children, or, when its first child is
        // not a state, the children of its children.
        auto isState = [&](std::uint32_t offset) {
            const AreaRecord state = m_areaTree.recordAt(offset);
            return state.exists() && decimalName(state.name()) == code;
        };
        // The level of the first child decides for all children of the country. A country without
        // children gives false, and the loop below then does nothing.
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

std::vector<std::uint8_t> DatasetTables::postalKey(const std::u16string& text, std::uint16_t group) const
{
    std::vector<std::uint8_t> key;
    // An empty key tells the callers that there is no usable layout, and they answer empty without
    // searching.
    if (m_postalLayout >= 4)
        return key;
    // The group leads the key only in layouts that store it, low byte first as decode reads it; in
    // layouts 0 and 1 it is ignored.
    if (m_postalLayout >= 2) {
        key.push_back(std::uint8_t(group));
        key.push_back(std::uint8_t(group >> 8));
    }
    std::string narrow = platform::toNarrow(text);
    // The text always fills its 16-byte column, cut or padded with NUL. In layout 2, "1010" with
    // group 3 becomes 03 00, the four digits and 12 zero bytes, 18 in all.
    narrow.resize(16, '\0');
    key.insert(key.end(), narrow.begin(), narrow.end());
    return key;
}

PostalCodeCursorPtr DatasetTables::postalCodeCursor(
    const std::u16string& text, std::uint16_t group, bool prefix)
{
    ScopedLockGuard guard(m_lock);
    const std::vector<std::uint8_t> key = postalKey(text, group);
    if (!m_postalCodes.isOpen() || key.empty())
        return {};
    // No match is not an error here: the caller still gets a cursor, whose next() returns false at
    // once.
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
    // These two values ask for the union of all matching records. Any other selector returns the
    // box of the first record carrying it, or the zero box when there is none.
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
        // The first box is copied rather than united, since uniting with the zero box would
        // stretch the result to 0, 0: a range of 13 to 14 would become 0 to 14.
        if (any)
            box.unite(record.box);
        else
            box = record.box;
        any = true;
    }
    return box;
}

std::u16string DatasetTables::areaName(std::uint32_t)
{
    ScopedLockGuard guard(m_lock);
    return {};
}

FloatBox DatasetTables::areaBox(std::uint32_t)
{
    ScopedLockGuard guard(m_lock);
    return {};
}

FloatBox DatasetTables::countryBox(std::uint16_t)
{
    ScopedLockGuard guard(m_lock);
    return {};
}

std::int32_t DatasetTables::parentArea(std::uint32_t, std::uint32_t)
{
    ScopedLockGuard guard(m_lock);
    return -1;
}

std::int32_t DatasetTables::areaLevel(std::uint32_t)
{
    ScopedLockGuard guard(m_lock);
    return -1;
}

bool DatasetTables::areaElementIds(std::uint32_t, std::vector<std::uint32_t>&)
{
    ScopedLockGuard guard(m_lock);
    return false;
}

std::uint16_t DatasetTables::federalStateCodeOf(std::uint32_t)
{
    ScopedLockGuard guard(m_lock);
    return 0;
}

TableResultIteratorPtr DatasetTables::searchCities(
    MapDatabase*, const std::u16string&, std::uint16_t, std::uint16_t, bool)
{
    ScopedLockGuard guard(m_lock);
    return {};
}

TableResultIteratorPtr DatasetTables::citiesOfArea(MapDatabase*, std::uint32_t)
{
    ScopedLockGuard guard(m_lock);
    return {};
}

// Fills the caller's objects instead of creating a record. On false the cursor is left as it was,
// while the codes are cleared in any case.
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
    // The record alone makes the lookup succeed; missing sign data only leaves the set empty.
    if (!m_signpostsLoaded)
        return true;
    const auto listed = m_signposts.cookieSigns().find(id);
    if (listed == m_signposts.cookieSigns().end())
        return true;
    for (std::uint16_t code : listed->second) {
        // Packed as in the other adasOf, code low and enum value high, so the sets of both can be
        // compared.
        const int value = m_signposts.enumOf(code);
        signCodes.insert(std::int32_t(std::uint32_t(code) | std::uint32_t(value) << 16));
    }
    return true;
}
