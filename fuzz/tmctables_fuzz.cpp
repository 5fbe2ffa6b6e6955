// Static traffic tables and raw traffic messages: the first input byte chooses
// which of the eleven tables of a small fixed table set the input replaces
// (the map folder's "Loc2Cookie.fsr" or one of the tmc folder's ten; a choice
// past them replaces none), the next 22 bytes are a raw message block and the
// rest is the table. Opens the set, reads every operation of the locations
// and events whose keys the tables hold, and builds and evaluates the message
// (and the same message at each location of the set) with its texts.
#include "fuzz/fuzzroot.h"

#include "testsupport/traffic/tmctablesetwriter.h"
#include "traffic/tmclocationdb.h"
#include "traffic/tmcmessage.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Location ids are this base plus the location's number: kBase + 20 is 10100020, the id a message
// for country 1, table 1, location 20 has to lead to.
constexpr std::uint32_t kBase = 10100000; // country 1, table 1

testsupport::TmcTableSetWriter fixedSet()
{
    testsupport::TmcTableSetWriter w;
    w.cookieLayout = 2;
    w.locations = {
        { .id = kBase + 1, .locationClass = 2, .firstName = "Region", .area = kBase + 2 },
        { .id = kBase + 2, .locationClass = 2, .firstName = "Land", .area = kBase + 1 },
        { .id = kBase + 10,
            .locationClass = 1,
            .firstName = "Nord",
            .secondName = "Sued",
            .roadName = "Strasse",
            .roadNumber = "A1",
            .area = kBase + 2 },
        { .id = kBase + 20,
            .firstName = "Anfang",
            .line = kBase + 10,
            .hasChain = true,
            .positive = kBase + 21 },
        { .id = kBase + 21,
            .firstName = "Mitte",
            .line = kBase + 10,
            .hasChain = true,
            .positive = kBase + 22,
            .negative = kBase + 20 },
        { .id = kBase + 22,
            .firstName = "Ende",
            .line = kBase + 10,
            .hasChain = true,
            .negative = kBase + 21 },
    };
    w.cookies = {
        { kBase + 20, 100, 0, { 1, 2, 3 } },
        { kBase + 20, 101, 2 },
        { kBase + 21, 200, 0 },
        { kBase + 21, 201, 5 },
        { kBase + 22, 300, 2 },
    };
    // The numbers 1, 5 and 7 get a class name below; the 31 of event 2047 gets none.
    w.events = {
        { 1, "traffic problem", { 0, 1, 1 } },
        { 401, "closed", { 0, 5, 1 } },
        { 128, "message cancelled", { 1, 1 } },
        { 2047, "(null message)", { 1, 31 } },
        { 1501, "exit closed", { 0, 7, 1 } },
    };
    w.classNames = { { 1, "Traffic" }, { 5, "Restrictions" }, { 7, "Exit" } };
    return w;
}

constexpr const char16_t* kMapFolder = u"\\tmcfz\\map";
constexpr const char16_t* kTmcFolder = u"\\tmcfz\\tmc";

// Choice 0 is the map folder's table; 1 to 10 pick entry choice - 1 of the writer's names. A
// choice of 11 would index past the ten names, so callers check it against kTables first.
std::u16string tablePath(std::size_t choice)
{
    if (choice == 0)
        return std::u16string(kMapFolder) + u"\\Loc2Cookie.fsr";
    const std::string& name = testsupport::TmcTableSetWriter::tmcTableNames()[choice - 1];
    return std::u16string(kTmcFolder) + u"\\" + std::u16string(name.begin(), name.end());
}

// Gives the bytes for the same numbering as tablePath(), both for the first write and for putting
// a replaced table back. The set is built once and kept.
std::vector<std::uint8_t> fixedTable(std::size_t choice)
{
    static const testsupport::TmcTableSetWriter set = fixedSet();
    return set.table(
        choice == 0 ? "Loc2Cookie.fsr" : testsupport::TmcTableSetWriter::tmcTableNames()[choice - 1]);
}

void readLocation(ITmcLocationDatabase& db, std::uint32_t id)
{
    const TmcLocationPtr l = db.location(id);
    if (!l)
        return;
    static_cast<void>(l->id() + l->countryCode() + l->tableNumber() + l->areaRef() + l->lineRef());
    static_cast<void>(l->roadNumber().size() + l->roadName().size() + l->firstName().size()
        + l->secondName().size() + l->areaName().size());
    std::uint8_t v = 0;
    // The type is asked for only when the class was found, and the subtype only when the type was.
    static_cast<void>(l->locationClass(v) && l->locationType(v) && l->locationSubtype(v));
    for (bool positive : { false, true }) {
        // From location 20 the fixed chain has two steps forward, to 21 and 22, so 3 and 40 ask
        // for more than it holds.
        for (int n : { 0, 1, 3, 40 }) {
            std::vector<std::uint32_t> ids;
            static_cast<void>(l->chain(positive, n, ids));
            for (bool any : { false, true }) {
                for (bool free : { false, true }) {
                    std::vector<TmcLinkRef> refs;
                    static_cast<void>(l->links(positive, n, refs, any, free));
                }
            }
        }
    }
}

void readEvent(ITmcLocationDatabase& db, std::uint16_t code)
{
    const TmcEventPtr e = db.event(code);
    if (!e)
        return;
    static_cast<void>(e->code() + e->updateClass() + e->property133() + e->property133Again()
        + e->property134() + e->property135() + e->property136() + e->property137());
    static_cast<void>(e->isCancellation() || e->isUnidirectional());
    static_cast<void>(e->text().size() + e->updateClassName().size());
    std::uint8_t type = 0;
    std::string withQuantifier;
    static_cast<void>(e->quantifierText(type, withQuantifier));
    // The remainder keeps the value within one byte: event 401 passes 145, event 2047 passes 255.
    for (const int label : { 4, 5 })
        static_cast<void>(TmcEventText(*e, { label, std::uint32_t(code % 256), 0 }).size());
}

void evaluate(ITmcLocationDatabase& db, const TmcRawMessage& raw)
{
    TmcMessage m(raw, &db, TmcEngineHolder(), 1);
    m.evaluate();
    // Copying each text into a string reads it to its end.
    static_cast<void>(std::u16string(m.eventText()).size() + std::u16string(m.countryText()).size()
        + std::u16string(m.roadText()).size() + std::u16string(m.stretchText()).size());
    static_cast<void>(m.links().size() + m.locationAndEvent() + m.isBlocking());
    static_cast<void>(m.boundingBox());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // An input of exactly this size passes and stands for an empty table.
    if (size < 1 + TmcRawMessage::kBlockSize)
        return 0;
    fuzz::useDeviceRoot();
    constexpr std::size_t kTables = 11;
    // The fixed set is written once; each input's table is put back after it.
    static bool written = false;
    // The files outlive the call, so each later input relies on the previous one having restored
    // its table. A return added between the replacement and the restoring step at the end would
    // leave a foreign table in the set.
    if (!written) {
        for (std::size_t i = 0; i < kTables; ++i) {
            const std::vector<std::uint8_t> bytes = fixedTable(i);
            fuzz::putDeviceFile(tablePath(i), bytes.data(), bytes.size());
        }
        written = true;
    }
    // The remainder runs from 0 to 11: byte 12 gives 0 and replaces Loc2Cookie.fsr, byte 23 gives
    // 11 and leaves the fixed set whole.
    const std::size_t choice = data[0] % (kTables + 1);
    TmcRawMessage raw;
    std::memcpy(raw.block.data(), data + 1, TmcRawMessage::kBlockSize);
    const std::uint8_t* table = data + 1 + TmcRawMessage::kBlockSize;
    const std::size_t tableSize = size - 1 - TmcRawMessage::kBlockSize;
    if (choice < kTables)
        fuzz::putDeviceFile(tablePath(choice), table, tableSize);

    const TmcLocationDatabasePtr db = CreateTmcLocationDatabase(BlockCache::create(64));
    if (db && db->open(kMapFolder, kTmcFolder, 1)) {
        fuzz::reachedOpen();
        // The set's own keys, and the first column of each record of the input's table.
        std::vector<std::uint32_t> ids
            = { kBase + 1, kBase + 2, kBase + 10, kBase + 20, kBase + 21, kBase + 22, 0, 0xFFFFFFFF };
        std::vector<std::uint16_t> codes = { 1, 401, 128, 2047, 1501, 0, 0xFFFF };
        // Bytes of the first column: two for choice 1, whose keys are event codes, one for choice
        // 10, four for the others.
        const std::size_t keyWidth = choice == 1 ? 2 : choice == 10 ? 1 : 4;
        // A second reader of the replaced file, apart from the database. If it does not open, only
        // the fixed keys are looked up.
        FsrTable records(BlockCache::create(16));
        if (choice < kTables && records.openMapped(tablePath(choice).c_str())) {
            std::uint32_t n = 0;
            // At most 64 records are taken, which bounds the lookups however long the table is.
            for (FsrCursor c = records.recordAt(0); c.valid() && n < 64; c.next(), ++n) {
                std::uint32_t key = 0;
                // The key is put together lowest byte first: 0x91, 0x01 gives 401. A record
                // shorter than the key leaves the upper bytes zero.
                for (std::size_t i = 0; i < keyWidth && i < c.record().size; ++i)
                    key |= std::uint32_t(c.record().data[i]) << (8 * i);
                if (choice == 1)
                    codes.push_back(std::uint16_t(key));
                else
                    ids.push_back(key);
            }
        }
        for (std::uint32_t id : ids)
            readLocation(*db, id);
        for (std::uint16_t code : codes)
            readEvent(*db, code);
        evaluate(*db, raw);
        // The message is first evaluated as it came, then aimed at each location of the set, and
        // at 65535, which the fixed set lacks. Only the bytes set here change; the rest stay the
        // input's.
        for (std::uint16_t location : { 1, 2, 10, 20, 21, 22, 65535 }) {
            TmcRawMessage at = raw;
            at.block[0] = std::uint8_t(0xD0 | (at.block[0] & 0x0F)); // country 1
            // The table number fills the upper six bits; the lower two are kept.
            at.block[2] = std::uint8_t(1 << 2 | (at.block[2] & 3)); // table 1
            // The location number is stored high byte first, so 20 becomes 0x00, 0x14.
            at.block[6] = std::uint8_t(location >> 8);
            at.block[7] = std::uint8_t(location);
            evaluate(*db, at);
        }
        db->close();
    }
    // Choice 11 replaced nothing, so there is nothing to put back. This also runs when the
    // database did not open.
    if (choice < kTables) {
        const std::vector<std::uint8_t> bytes = fixedTable(choice);
        fuzz::putDeviceFile(tablePath(choice), bytes.data(), bytes.size());
    }
    return 0;
}
