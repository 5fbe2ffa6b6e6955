// The static traffic tables: the location tables and update-class names of the
// tmc folder, the event list of the user's language and the map's table of the
// road elements each location covers. The database hands out location and
// event objects that read their rows on request.
//
// A location id names a location across countries and tables:
//   id = (country code * 100 + table number) * 100000 + location code.
//
// Texts are handed out as copies (8-bit code-page text, at most the column's
// width, cut at the first zero byte): a full column has no terminator, and the
// row lives in a block-cache page that may go away after the lookup.
//
// The database has no lock: its user (the message manager) serialises every
// call, and the location and event objects use single-threaded counts. They
// keep a plain pointer to the database and must not outlive it.
#pragma once

#include "foundation/refcntptr.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/storage/sfslibrary.h"
#include "mapdata/tables/fsrtable.h"

#include <cstdint>
#include <string>
#include <vector>

// A map element covered by a traffic message: the element index in bits 27-0
// with a 4-bit code in bits 31-28, and three values handed on with the
// element (-1 when the table has none).
struct TmcLinkRef {
    std::uint32_t element = 0;
    std::int32_t values[3] = { -1, -1, -1 };

    friend bool operator==(const TmcLinkRef&, const TmcLinkRef&) = default;
};
static_assert(sizeof(TmcLinkRef) == 16);

class ITmcLocation {
public:
    virtual ~ITmcLocation() = default;

    virtual std::uint32_t id() const = 0;
    virtual std::uint8_t countryCode() const = 0;
    virtual std::uint8_t tableNumber() const = 0;
    // Texts; empty when the table has no row.
    virtual std::string roadNumber() const = 0;
    virtual std::string roadName() const = 0;
    virtual std::string firstName() const = 0;
    virtual std::string secondName() const = 0;
    // The enclosing area's id; 0 without a row.
    virtual std::uint32_t areaRef() const = 0;
    // The first name of the enclosing area.
    virtual std::string areaName() const = 0;
    // The road (linear location) the location belongs to; 0 without a row.
    virtual std::uint32_t lineRef() const = 0;
    // The type row's columns: 0 point, 1 linear, 2 area; type; subtype. False,
    // and `out` untouched, without a row.
    virtual bool locationClass(std::uint8_t& out) const = 0;
    virtual bool locationType(std::uint8_t& out) const = 0;
    virtual bool locationSubtype(std::uint8_t& out) const = 0;
    // Appends the location's own id and then up to `count` neighbours in the
    // direction given. False, and `ids` untouched, without a chain row.
    virtual bool chain(bool positive, int count, std::vector<std::uint32_t>& ids) const = 0;
    // Appends the elements a message with this extent covers from here.
    // False when nothing was appended.
    virtual bool links(bool positive, int extent, std::vector<TmcLinkRef>& refs, bool anyDirection,
        bool directionFree) const = 0;
};

class ITmcEvent {
public:
    virtual ~ITmcEvent() = default;

    virtual std::uint16_t code() const = 0;
    virtual std::string text() const = 0;
    // Read once and kept; 0 without a row.
    virtual std::uint32_t updateClass() = 0;
    virtual std::uint8_t property133() const = 0;
    virtual bool isCancellation() const = 0;
    virtual bool isUnidirectional() const = 0;
    virtual std::string updateClassName() = 0;
    // The same value as property133.
    virtual std::uint8_t property133Again() const = 0;
    virtual std::uint8_t property134() const = 0;
    virtual std::uint8_t property135() const = 0;
    // 16 without a row.
    virtual std::uint8_t property136() const = 0;
    virtual std::uint8_t property137() const = 0;
    // The event's text for a message that carries a quantifier: the text with
    // a "$Q" where the quantity goes, and the quantifier's type (0-12 of the
    // event list). False when the event has no such text; `text()` is then the
    // one to show.
    virtual bool quantifierText(std::uint8_t& type, std::string& text) const = 0;
};

using TmcLocationPtr = zeb::RefCntPtr<ITmcLocation, STModel>;
using TmcEventPtr = zeb::RefCntPtr<ITmcEvent, STModel>;

class ITmcLocationDatabase {
public:
    virtual ~ITmcLocationDatabase() = default;

    // Opens the tables (closing first): the map folder's containers and its
    // "Loc2Cookie.fsr", the tmc folder's "tmcstatic.SFS" and the event
    // container of the language. False, and closed, when a table is missing
    // or has other columns.
    [[nodiscard]] virtual bool open(
        const std::u16string& mapFolder, const std::u16string& tmcFolder, int language)
        = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Empty when the type table has no row for the id.
    virtual TmcLocationPtr location(std::uint32_t id) = 0;
    // Empty when the event list has no row for the code.
    virtual TmcEventPtr event(std::uint16_t code) = 0;
};

using TmcLocationDatabasePtr = zeb::RefCntPtr<ITmcLocationDatabase, STModel>;

// A closed database over the shared cache; empty when memory runs out.
[[nodiscard]] TmcLocationDatabasePtr CreateTmcLocationDatabase(const BlockCacheHandle& cache);

// The id of a location, and its parts.
inline std::uint32_t TmcMakeLocationId(std::uint32_t country, std::uint32_t table, std::uint32_t code)
{
    return (country * 100 + table) * 100000 + code;
}
inline std::uint32_t TmcIdCountry(std::uint32_t id) { return id / 10000000; }
inline std::uint32_t TmcIdTable(std::uint32_t id) { return id / 100000 - TmcIdCountry(id) * 100; }
inline std::uint32_t TmcIdCode(std::uint32_t id) { return id % 100000; }

// The file name of the event container of a language.
const char16_t* TmcEventContainerName(int language);

// The tables behind the interface. Members in this order: the mount table,
// the eleven tables, the opened flag; destroyed in reverse.
class TmcLocationDatabase {
public:
    explicit TmcLocationDatabase(const BlockCacheHandle& cache);
    ~TmcLocationDatabase();
    TmcLocationDatabase(const TmcLocationDatabase&) = delete;
    TmcLocationDatabase& operator=(const TmcLocationDatabase&) = delete;

    [[nodiscard]] bool open(const std::u16string& mapFolder, const std::u16string& tmcFolder, int language);
    void close();
    bool isOpen() const { return m_opened; }
    int typeLayout() const { return m_typeLayout; }
    int cookieLayout() const { return m_cookieLayout; }

    // The first row of a table for a key, as a bounded copy of its bytes;
    // false when there is none.
    bool row(const FsrTable& table, std::uint32_t key, std::vector<std::uint8_t>& out) const;
    bool eventRow(std::uint16_t code, std::vector<std::uint8_t>& out) const;
    bool classNameRow(std::uint8_t updateClass, std::vector<std::uint8_t>& out) const;
    // Every location-to-element row of a location, in table order.
    void cookieRows(std::uint32_t id, std::vector<std::vector<std::uint8_t>>& out) const;

    const FsrTable& area() const { return m_area; }
    const FsrTable& chainTable() const { return m_chain; }
    const FsrTable& first() const { return m_first; }
    const FsrTable& line() const { return m_line; }
    const FsrTable& roadName() const { return m_roadName; }
    const FsrTable& roadNumber() const { return m_roadNumber; }
    const FsrTable& type() const { return m_type; }
    const FsrTable& second() const { return m_second; }

private:
    bool openTable(FsrTable& table, const std::u16string& path,
        const std::vector<std::vector<FieldType>>& layouts, int& layout);

    SfsMountTable m_mounts;
    FsrTable m_events;
    FsrTable m_area;
    FsrTable m_chain;
    FsrTable m_first;
    FsrTable m_line;
    FsrTable m_roadName;
    FsrTable m_roadNumber;
    FsrTable m_second;
    FsrTable m_type;
    int m_typeLayout = 0;
    FsrTable m_cookie;
    int m_cookieLayout = 0;
    FsrTable m_classNames;
    bool m_opened = false;
};
