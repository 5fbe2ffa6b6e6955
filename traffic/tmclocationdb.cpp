/*
 * Answers lookups of traffic locations and events from eleven keyed record tables, which come from
 * mapped files or from mounted containers. open mounts the containers, then opens the tables and
 * checks each against its expected column layouts; one failure makes the whole open fail. Location
 * and event objects hold little more than a key and a plain pointer to the tables, and fetch a
 * copied row when asked for a value, so they must not be used after the database object is gone.
 * The column offsets in the getters follow the layouts listed in open.
 */
#include "traffic/tmclocationdb.h"

#include "platform/files/byteio.h"

#include <array>
#include <new>

namespace {

using Layout = std::vector<FieldType>;
constexpr FieldType U8 = FieldType::UInt8;
constexpr FieldType I16 = FieldType::Int16;
constexpr FieldType U16 = FieldType::UInt16;
constexpr FieldType I32 = FieldType::Int32;
constexpr FieldType U32 = FieldType::UInt32;
constexpr FieldType T8 = FieldType::Text8;
constexpr FieldType T64 = FieldType::Text64;
constexpr FieldType T128 = FieldType::Text128;

std::array<std::uint8_t, 4> key32(std::uint32_t v)
{
    std::array<std::uint8_t, 4> k {};
    byteio::storeU32(k.data(), v);
    return k;
}

bool endsWithSeparator(const std::u16string& s)
{
    return !s.empty() && (s.back() == u'\\' || s.back() == u'/');
}

// Copies the record, so the row stays usable after the cursor is released. When the cursor has no
// data, out keeps its old contents.
bool copyRow(const FsrCursor& cursor, std::vector<std::uint8_t>& out)
{
    const ByteSpan record = cursor.record();
    if (!record.data)
        return false;
    out.assign(record.data, record.data + record.size);
    return true;
}

// The text of a column: at most `width` bytes from `offset`, cut at the first
// zero byte; empty when the row is shorter.
std::string textAt(const std::vector<std::uint8_t>& row, std::size_t offset, std::size_t width)
{
    if (offset >= row.size())
        return {};
    const std::size_t n = std::min(width, row.size() - offset);
    std::string text(reinterpret_cast<const char*>(row.data() + offset), n);
    const std::size_t zero = text.find('\0');
    if (zero != std::string::npos)
        text.resize(zero);
    return text;
}

// The quantifier's text after the zero that ends the event text in the
// 128-byte column (record bytes 2-129): type + 1 (0: none), the number of
// bytes it shares with the start of the text, the number it shares with the
// end, then the bytes between them, which hold "$Q", up to a zero or the end
// of the column. Columns without it are zero after the text.
bool QuantifierTextOfColumn(const std::vector<std::uint8_t>& row, std::uint8_t& type, std::string& out)
{
    constexpr std::size_t kStart = 2;
    constexpr std::size_t kEnd = kStart + 128;
    if (row.size() < kEnd)
        return false;
    const std::string text = textAt(row, kStart, 128);
    // Steps over the text's zero to the type byte. For the text "abcdef" that is byte 9; with head
    // 2, tail 1 and the middle "$Q" from byte 12, the result is "ab$Qf".
    std::size_t at = kStart + text.size() + 1;
    // A text that fills the column puts at to 131, and the first test then stops before anything
    // is read past the column. Values 1-13 give types 0-12.
    if (at + 3 > kEnd || row[at] == 0 || row[at] > 13)
        return false;
    const std::uint8_t kind = std::uint8_t(row[at] - 1);
    const std::size_t head = row[at + 1];
    const std::size_t tail = row[at + 2];
    at += 3;
    // Without this test the tail's start, text.size() - tail, could wrap below zero, or head and
    // tail could overlap.
    if (head + tail > text.size())
        return false;
    const std::string middle = textAt(row, at, kEnd - at);
    if (middle.find("$Q") == std::string::npos)
        return false;
    out = text.substr(0, head) + middle + text.substr(text.size() - tail);
    type = kind;
    return true;
}

std::uint32_t u32At(const std::vector<std::uint8_t>& row, std::size_t offset)
{
    byteio::ByteReader r(row.data(), row.size());
    r.seek(offset);
    return r.u32();
}

class TmcLocation final : public ITmcLocation {
public:
    TmcLocation(const TmcLocationDatabase* db, std::uint32_t id)
        : m_db(db)
        , m_id(id)
        , m_country(std::uint8_t(TmcIdCountry(id)))
        , m_table(std::uint8_t(TmcIdTable(id)))
    {
    }

    std::uint32_t id() const override { return m_id; }
    std::uint8_t countryCode() const override { return m_country; }
    std::uint8_t tableNumber() const override { return m_table; }
    std::string roadNumber() const override { return text(m_db->roadNumber(), 8); }
    std::string roadName() const override { return text(m_db->roadName(), 64); }
    std::string firstName() const override { return text(m_db->first(), 64); }
    std::string secondName() const override { return text(m_db->second(), 64); }
    std::uint32_t areaRef() const override { return ref(m_db->area()); }
    std::string areaName() const override
    {
        // The area is itself a location: its id from the area table is looked up in the first-name
        // table.
        const std::uint32_t area = areaRef();
        std::vector<std::uint8_t> row;
        if (area == 0 || !m_db->row(m_db->first(), area, row))
            return {};
        return textAt(row, 4, 64);
    }
    std::uint32_t lineRef() const override { return ref(m_db->line()); }
    // The type row is the four-byte id, then class, type and subtype; both accepted layouts agree
    // up to there.
    bool locationClass(std::uint8_t& out) const override { return typeByte(4, out); }
    bool locationType(std::uint8_t& out) const override { return typeByte(5, out); }
    bool locationSubtype(std::uint8_t& out) const override { return typeByte(6, out); }

    // Appends the start and then up to count neighbours, without clearing ids. Reaching the end of
    // the chain early still counts as success, so fewer ids may come than asked for; only a start
    // without a chain row fails.
    bool chain(bool positive, int count, std::vector<std::uint32_t>& ids) const override
    {
        std::vector<std::uint8_t> row;
        if (!m_db->row(m_db->chainTable(), m_id, row))
            return false;
        ids.push_back(m_id);
        for (int i = 0; i < count; ++i) {
            // The row holds the id, the positive neighbour at byte 4 and the negative one at byte
            // 8. The row call then replaces it with the neighbour's own row for the next step.
            const std::uint32_t next = u32At(row, positive ? 4 : 8);
            if (next == 0 || !m_db->row(m_db->chainTable(), next, row))
                break;
            ids.push_back(u32At(row, 0));
        }
        return true;
    }

    // Appends the links of the stretch from this location over extent steps. With extent 2 the
    // start is taken by First, the middle by Inner and the far end by Closing; with 0 the location
    // alone is taken by Closing. If the chain ends early, the last location reached is the far
    // end. False means that nothing was appended.
    bool links(bool positive, int extent, std::vector<TmcLinkRef>& refs, bool anyDirection,
        bool directionFree) const override
    {
        const std::size_t before = refs.size();
        if (extent <= 0) {
            take(m_id, Rule::Closing, positive, refs, anyDirection, directionFree);
        } else {
            std::vector<std::uint32_t> ids;
            if (!chain(positive, extent, ids) || ids.size() < 2)
                return false;
            const std::uint32_t last = ids.back();
            ids.pop_back();
            for (std::size_t i = 0; i < ids.size(); ++i)
                take(ids[i], i == 0 ? Rule::First : Rule::Inner, positive, refs, anyDirection, directionFree);
            take(last, Rule::Closing, positive, refs, anyDirection, directionFree);
        }
        return refs.size() > before;
    }

private:
    enum class Rule { First, Inner, Closing };

    // Decides by the two low flag bits of a link row. Even values belong to the positive direction
    // and odd ones to the negative: the start takes 0 or 1, the end 2 or 3, and a location in
    // between takes both values of its direction.
    static bool taken(Rule rule, bool positive, int d)
    {
        switch (rule) {
        case Rule::First:
            return d == (positive ? 0 : 1);
        case Rule::Inner:
            return positive ? (d == 0 || d == 2) : (d == 1 || d == 3);
        case Rule::Closing:
            return d == (positive ? 2 : 3);
        }
        return false;
    }

    void take(std::uint32_t id, Rule rule, bool positive, std::vector<TmcLinkRef>& refs, bool anyDirection,
        bool directionFree) const
    {
        std::vector<std::vector<std::uint8_t>> rows;
        m_db->cookieRows(id, rows);
        for (const auto& row : rows) {
            byteio::ByteReader r(row.data(), row.size());
            // Bytes 0-3 are the location id, already matched by the lookup. Of the next word just
            // the low 28 bits are kept, leaving the top four free for the code.
            r.skip(4);
            const std::uint32_t index = r.u32() & 0x0FFFFFFF;
            const std::int16_t flags = r.i16();
            if (!r.ok())
                continue;
            const int d = flags & 3;
            const int k = flags >> 2;
            if (!anyDirection && !taken(rule, positive, d))
                continue;
            TmcLinkRef ref;
            if (directionFree) {
                ref.element = index | 0x80000000u;
            } else {
                // Flags of 6 give d = 2 and k = 1, so code is 4 | 2 = 6 and an index of 0x123
                // becomes 0x60000123. A k other than 1 or 2 gets 8, which with d = 0 equals the
                // direction-free form.
                const std::uint32_t code = std::uint32_t((k == 1 ? 4 : k == 2 ? 12 : 8) | d);
                ref.element = index | code << 28;
            }
            // Of the accepted layouts only the widest has three extra numbers after the flags. A
            // row that ends before them still yields its link, with -1 in all three.
            if (m_db->cookieLayout() == 2) {
                for (auto& v : ref.values)
                    v = r.i32();
                if (!r.ok())
                    ref.values[0] = ref.values[1] = ref.values[2] = -1;
            }
            refs.push_back(ref);
        }
    }

    std::string text(const FsrTable& table, std::size_t width) const
    {
        std::vector<std::uint8_t> row;
        return m_db->row(table, m_id, row) ? textAt(row, 4, width) : std::string();
    }
    std::uint32_t ref(const FsrTable& table) const
    {
        std::vector<std::uint8_t> row;
        return m_db->row(table, m_id, row) ? u32At(row, 4) : 0;
    }
    bool typeByte(std::size_t offset, std::uint8_t& out) const
    {
        std::vector<std::uint8_t> row;
        if (!m_db->row(m_db->type(), m_id, row) || offset >= row.size())
            return false;
        out = row[offset];
        return true;
    }

    const TmcLocationDatabase* m_db;
    std::uint32_t m_id;
    std::uint8_t m_country;
    std::uint8_t m_table;
};

// An event row is the two-byte code, the text column at bytes 2-129 and eight single bytes at
// 130-137, which the getters read by offset.
class TmcEvent final : public ITmcEvent {
public:
    TmcEvent(const TmcLocationDatabase* db, std::uint16_t code)
        : m_db(db)
        , m_code(code)
    {
    }

    std::uint16_t code() const override { return m_code; }
    std::string text() const override
    {
        std::vector<std::uint8_t> row;
        return m_db->eventRow(m_code, row) ? textAt(row, 2, 128) : std::string();
    }
    std::uint32_t updateClass() override
    {
        // The first answer is kept, including the 0 of a missing row. Filling this cache is why
        // the method, and updateClassName with it, is not const.
        if (!m_classCached) {
            m_class = byteAt(131, 0);
            m_classCached = true;
        }
        return m_class;
    }
    std::uint8_t property133() const override { return byteAt(133, 0); }
    bool isCancellation() const override { return byteAt(130, 0) == 1; }
    bool isUnidirectional() const override { return byteAt(132, 0) != 0; }
    std::string updateClassName() override
    {
        std::vector<std::uint8_t> row;
        // Two lookups: the event row gives the class, and that one-byte key leads to the name at
        // byte 1 of the class row.
        return m_db->classNameRow(std::uint8_t(updateClass()), row) ? textAt(row, 1, 64) : std::string();
    }
    std::uint8_t property133Again() const override { return property133(); }
    std::uint8_t property134() const override { return byteAt(134, 0); }
    std::uint8_t property135() const override { return byteAt(135, 0); }
    std::uint8_t property136() const override { return byteAt(136, 16); }
    std::uint8_t property137() const override { return byteAt(137, 0); }
    bool quantifierText(std::uint8_t& type, std::string& text) const override
    {
        std::vector<std::uint8_t> row;
        return m_db->eventRow(m_code, row) && QuantifierTextOfColumn(row, type, text);
    }

private:
    std::uint8_t byteAt(std::size_t offset, std::uint8_t missing) const
    {
        std::vector<std::uint8_t> row;
        if (!m_db->eventRow(m_code, row) || offset >= row.size())
            return missing;
        return row[offset];
    }

    const TmcLocationDatabase* m_db;
    std::uint16_t m_code;
    std::uint32_t m_class = 0;
    bool m_classCached = false;
};

// The interface's object: the cache reference and the owned tables.
class TmcLocationDatabaseObject final : public ITmcLocationDatabase {
public:
    // db is null when its allocation failed; the methods check for that and then report failure or
    // return an empty pointer.
    TmcLocationDatabaseObject(const BlockCacheHandle& cache, TmcLocationDatabase* db)
        : m_cache(cache)
        , m_db(db)
    {
    }
    // The body runs before m_cache is destroyed, so the tables are gone before this object gives
    // up its hold on the cache.
    ~TmcLocationDatabaseObject() override
    {
        if (m_db) {
            m_db->close();
            delete m_db;
        }
    }
    TmcLocationDatabaseObject(const TmcLocationDatabaseObject&) = delete;
    TmcLocationDatabaseObject& operator=(const TmcLocationDatabaseObject&) = delete;

    bool open(const std::u16string& mapFolder, const std::u16string& tmcFolder, int language) override
    {
        return m_db && m_db->open(mapFolder, tmcFolder, language);
    }
    void close() override
    {
        if (m_db)
            m_db->close();
    }
    bool isOpen() const override { return m_db && m_db->isOpen(); }

    TmcLocationPtr location(std::uint32_t id) override
    {
        if (!m_db)
            return {};
        // A probe first: only a location with a type row exists.
        TmcLocationPtr probe = zeb::adopt<TmcLocationPtr>(new (std::nothrow) TmcLocation(m_db, id));
        std::vector<std::uint8_t> row;
        if (!probe || !m_db->row(m_db->type(), id, row))
            return {};
        return zeb::adopt<TmcLocationPtr>(new (std::nothrow) TmcLocation(m_db, id));
    }
    TmcEventPtr event(std::uint16_t code) override
    {
        if (!m_db)
            return {};
        TmcEventPtr probe = zeb::adopt<TmcEventPtr>(new (std::nothrow) TmcEvent(m_db, code));
        std::vector<std::uint8_t> row;
        if (!probe || !m_db->eventRow(code, row))
            return {};
        return zeb::adopt<TmcEventPtr>(new (std::nothrow) TmcEvent(m_db, code));
    }

private:
    BlockCacheHandle m_cache;
    TmcLocationDatabase* m_db;
};

} // namespace

// Codes without a case of their own, 1, 7 and 8 among them, get the English container.
const char16_t* TmcEventContainerName(int language)
{
    switch (language) {
    case 2:
        return u"Events_Ger.SFS";
    case 3:
        return u"Events_Fre.SFS";
    case 4:
        return u"Events_Spa.SFS";
    case 5:
        return u"Events_Ita.SFS";
    case 6:
        return u"Events_Dut.SFS";
    case 9:
        return u"Events_Dnk.SFS";
    default:
        return u"Events_Eng.SFS";
    }
}

TmcLocationDatabasePtr CreateTmcLocationDatabase(const BlockCacheHandle& cache)
{
    TmcLocationDatabase* db = new (std::nothrow) TmcLocationDatabase(cache);
    return zeb::adopt<TmcLocationDatabasePtr>(new (std::nothrow) TmcLocationDatabaseObject(cache, db));
}

TmcLocationDatabase::TmcLocationDatabase(const BlockCacheHandle& cache)
    : m_events(cache)
    , m_area(cache)
    , m_chain(cache)
    , m_first(cache)
    , m_line(cache)
    , m_roadName(cache)
    , m_roadNumber(cache)
    , m_second(cache)
    , m_type(cache)
    , m_cookie(cache)
    , m_classNames(cache)
{
}

TmcLocationDatabase::~TmcLocationDatabase() { close(); }

// May run more than once: open starts with it, and the object's destructor calls it before the
// tables' own destructor does. The tables are closed first so that the containers behind them are
// no longer in use when the unmount looks for unused ones.
void TmcLocationDatabase::close()
{
    for (FsrTable* t : { &m_events, &m_area, &m_chain, &m_first, &m_line, &m_roadName, &m_roadNumber, &m_type,
             &m_second, &m_cookie, &m_classNames })
        t->close();
    (void)SfsLibrary::unmountUnused(m_mounts);
    m_opened = false;
}

// Tries the mapped file, then the cached route through the mounted containers. layout receives the
// index of the first matching column list and is left alone on failure. A table that opens with
// the wrong columns counts as not opened and is closed again.
bool TmcLocationDatabase::openTable(
    FsrTable& table, const std::u16string& path, const std::vector<Layout>& layouts, int& layout)
{
    auto check = [&] {
        for (std::size_t i = 0; i < layouts.size(); ++i) {
            if (table.matchesSchema(layouts[i].data(), std::uint32_t(layouts[i].size()))) {
                layout = int(i);
                return true;
            }
        }
        return false;
    };
    table.close();
    if (table.openMapped(path.c_str()) && check())
        return true;
    table.close();
    if (SfsLibrary::isAvailable(m_mounts, u"") && table.openCached(path.c_str()) && check())
        return true;
    table.close();
    return false;
}

bool TmcLocationDatabase::open(
    const std::u16string& mapFolderIn, const std::u16string& tmcFolderIn, int language)
{
    close();
    std::u16string mapFolder = mapFolderIn;
    // The mount call gets the folder without its separator, while the table paths need one:
    // "C:\map\" is mounted as "C:\map" and gets its separator back below.
    if (endsWithSeparator(mapFolder))
        mapFolder.pop_back();
    (void)mountFolderContainers(m_mounts, mapFolder.c_str());

    std::u16string tmcFolder = tmcFolderIn;
    if (!endsWithSeparator(tmcFolder))
        tmcFolder += u'\\';
    (void)SfsLibrary::open(m_mounts, (tmcFolder + u"tmcstatic.SFS").c_str());
    (void)SfsLibrary::open(m_mounts, (tmcFolder + TmcEventContainerName(language)).c_str());

    mapFolder += u'\\';
    int unused = 0;
    // The chain stops at the first table that fails; those opened before it stay open until the
    // next close, while m_opened is false. The mount results above are ignored because a table
    // that cannot be reached shows up here. m_cookieLayout keeps the index 0-2 that decides
    // whether take reads the extra numbers.
    const bool all = openTable(m_cookie, mapFolder + u"Loc2Cookie.fsr",
                         { { I32, I32, I16 }, { I32, I32, I16, I16 }, { I32, I32, I16, U32, U32, U32, I16 } },
                         m_cookieLayout)
        && openTable(
            m_events, tmcFolder + u"Events.fsr", { { U16, T128, U8, U8, U8, U8, U8, U8, U8, U8 } }, unused)
        && openTable(m_area, tmcFolder + u"Loc2Area.fsr", { { U32, U32 } }, unused)
        && openTable(m_chain, tmcFolder + u"Loc2Chain.fsr", { { U32, U32, U32 } }, unused)
        && openTable(m_first, tmcFolder + u"Loc2First.fsr", { { U32, T64 } }, unused)
        && openTable(m_line, tmcFolder + u"Loc2Line.fsr", { { U32, U32 } }, unused)
        && openTable(m_roadName, tmcFolder + u"Loc2RoadName.fsr", { { U32, T64 } }, unused)
        && openTable(m_roadNumber, tmcFolder + u"Loc2RoadNum.fsr", { { U32, T8 } }, unused)
        && openTable(m_type, tmcFolder + u"Loc2Type.fsr", { { U32, U8, U8, U8 }, { U32, U8, U8, U8, U8 } },
            m_typeLayout)
        && openTable(m_second, tmcFolder + u"Loc2Second.fsr", { { U32, T64 } }, unused)
        && openTable(m_classNames, tmcFolder + u"EUC2SFN.fsr", { { U8, T64 } }, unused);
    m_opened = all;
    return all;
}

// Serves the tables keyed by a four-byte id. False covers a closed table, an unknown key and a
// record without data, and out then keeps its old contents.
bool TmcLocationDatabase::row(const FsrTable& table, std::uint32_t key, std::vector<std::uint8_t>& out) const
{
    if (!table.isOpen())
        return false;
    const auto k = key32(key);
    const FsrCursorHolder found = table.find({ k.data(), 4 }, false);
    return found.valid() && copyRow(found.cursor(), out);
}

bool TmcLocationDatabase::eventRow(std::uint16_t code, std::vector<std::uint8_t>& out) const
{
    if (!m_events.isOpen())
        return false;
    std::uint8_t k[2];
    byteio::storeU16(k, code);
    const FsrCursorHolder found = m_events.find({ k, 2 }, false);
    return found.valid() && copyRow(found.cursor(), out);
}

bool TmcLocationDatabase::classNameRow(std::uint8_t updateClass, std::vector<std::uint8_t>& out) const
{
    if (!m_classNames.isOpen())
        return false;
    const FsrCursorHolder found = m_classNames.find({ &updateClass, 1 }, false);
    return found.valid() && copyRow(found.cursor(), out);
}

void TmcLocationDatabase::cookieRows(std::uint32_t id, std::vector<std::vector<std::uint8_t>>& out) const
{
    if (!m_cookie.isOpen())
        return;
    const auto k = key32(id);
    // A location can have several link rows under the same key, so the cursor moves on through the
    // matches. A record without data is skipped, and out is appended to, not cleared.
    for (FsrCursorHolder h = m_cookie.find({ k.data(), 4 }, false); h.valid(); h.nextMatching()) {
        std::vector<std::uint8_t> row;
        if (copyRow(h.cursor(), row))
            out.push_back(std::move(row));
    }
}
