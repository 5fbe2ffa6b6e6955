/*
 * Builds binary table images from rows held in memory and writes them to host folders. table() is
 * the centre: it picks the column types by file name, turns the rows into field lists and lets
 * build() make the bytes. writePlain() stores each image as a file of its own, while
 * writeContainers() packs the same images into three containers. The layout and fault settings act
 * only inside table(), so both ways of writing show them. LoadEventList() fills event rows from a
 * text list.
 */
#include "testsupport/traffic/tmctablesetwriter.h"

#include "testsupport/mapdata/fsrwriter.h"
#include "testsupport/platform/sfswriter.h"

#include <filesystem>
#include <fstream>
#include <sstream>

namespace testsupport {

namespace {

constexpr FieldType U8 = FieldType::UInt8;
constexpr FieldType I16 = FieldType::Int16;
constexpr FieldType U16 = FieldType::UInt16;
constexpr FieldType I32 = FieldType::Int32;
constexpr FieldType U32 = FieldType::UInt32;
constexpr FieldType T8 = FieldType::Text8;
constexpr FieldType T64 = FieldType::Text64;
constexpr FieldType T128 = FieldType::Text128;

using Row = std::vector<FieldInit>;

// Gives no bytes at all when the writer refuses a row, so an empty result of table() means either
// a refused row or an unknown name.
std::vector<std::uint8_t> build(
    const std::vector<FieldType>& types, const std::vector<Row>& rows, bool keyOrderOnly)
{
    FsrWriter w(types, 1);
    w.setKeyOrderOnly(keyOrderOnly);
    for (const Row& r : rows)
        if (!w.add(r))
            return {};
    return w.bytes();
}

std::string asString(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

bool makeFolder(const std::string& folder)
{
    std::error_code ec;
    // create_directories() also returns false for a folder that already exists, so is_directory()
    // gives the answer.
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

std::string eventContainer(int language)
{
    switch (language) {
    case 2:
        return "Events_Ger.SFS";
    case 3:
        return "Events_Fre.SFS";
    case 4:
        return "Events_Spa.SFS";
    case 5:
        return "Events_Ita.SFS";
    case 6:
        return "Events_Dut.SFS";
    case 9:
        return "Events_Dnk.SFS";
    // Language 1, the default of writeContainers(), and numbers without a case of their own get
    // the English name.
    default:
        return "Events_Eng.SFS";
    }
}

// The text column of an event row: the text, and after its zero the
// quantifier text as the part between what it shares with the text's start
// and end, behind type + 1 and the two shared lengths.
std::string eventColumn(const TmcEventRow& e, std::size_t width)
{
    std::string column = e.text.substr(0, width);
    const std::string& q = e.quantifierText;
    // A text that fills the column leaves no room for a zero, let alone the quantifier part, so it
    // goes out by itself.
    if (q.empty() || e.quantifierType > 12 || column.size() >= width)
        return column;
    std::size_t head = 0;
    while (head < column.size() && head < q.size() && column[head] == q[head])
        ++head;
    // head + tail stays within both strings, so no character is counted twice. "delays expected"
    // and "delays of $Q expected" share 7 at the start and 8 at the end, which leaves "of $Q " as
    // the middle.
    std::size_t tail = 0;
    while (head + tail < column.size() && head + tail < q.size()
        && column[column.size() - 1 - tail] == q[q.size() - 1 - tail])
        ++tail;
    const std::string middle = q.substr(head, q.size() - head - tail);
    // The 4 counts the zero, the type byte and the two lengths: the example needs 15 + 4 + 6 = 25
    // bytes. If the middle lacks a whole $Q, holds a zero or does not fit, only the text is
    // stored.
    if (middle.find("$Q") == std::string::npos || middle.find('\0') != std::string::npos
        || column.size() + 4 + middle.size() > width)
        return column;
    column += '\0';
    // Stored as 1 to 13, so type 0 does not put a second zero after the first. Both lengths fit a
    // char, as the text is shorter than the width of at most 128.
    column += char(e.quantifierType + 1);
    column += char(head);
    column += char(tail);
    return column + middle;
}

} // namespace

const std::vector<std::string>& TmcTableSetWriter::tmcTableNames()
{
    // Loc2Cookie.fsr is not listed because it belongs to the map folder; both write methods add it
    // themselves.
    static const std::vector<std::string> names { "Events.fsr", "Loc2Area.fsr", "Loc2Chain.fsr",
        "Loc2First.fsr", "Loc2Line.fsr", "Loc2RoadName.fsr", "Loc2RoadNum.fsr", "Loc2Type.fsr",
        "Loc2Second.fsr", "EUC2SFN.fsr" };
    return names;
}

std::vector<std::uint8_t> TmcTableSetWriter::table(const std::string& name) const
{
    std::vector<Row> rows;
    // The member pointer picks the column to write, so one lambda serves four tables. hasType is
    // not looked at: a location without a type row can still have names.
    auto texts = [&](std::string TmcLocationRow::*member) {
        for (const auto& l : locations)
            if (!(l.*member).empty())
                rows.push_back({ std::int64_t(l.id), l.*member });
        return build({ U32, member == &TmcLocationRow::roadNumber ? T8 : T64 }, rows, false);
    };
    auto refs = [&](std::uint32_t TmcLocationRow::*member) {
        for (const auto& l : locations)
            if (l.*member != 0)
                rows.push_back({ std::int64_t(l.id), std::int64_t(l.*member) });
        return build({ U32, U32 }, rows, false);
    };
    if (name == "Events.fsr") {
        std::vector<FieldType> types { U16, fault == Fault::EventsWrongColumnType ? T64 : T128 };
        for (int i = 0; i < 8; ++i)
            types.push_back(U8);
        for (const auto& e : events) {
            Row r { std::int64_t(e.code), eventColumn(e, fault == Fault::EventsWrongColumnType ? 64 : 128) };
            for (std::uint8_t b : e.bytes)
                r.emplace_back(std::in_place_type<std::int64_t>, b);
            rows.push_back(r);
        }
        return build(types, rows, false);
    }
    if (name == "Loc2Area.fsr")
        return refs(&TmcLocationRow::area);
    if (name == "Loc2Line.fsr")
        return refs(&TmcLocationRow::line);
    if (name == "Loc2First.fsr")
        return texts(&TmcLocationRow::firstName);
    if (name == "Loc2Second.fsr")
        return texts(&TmcLocationRow::secondName);
    if (name == "Loc2RoadName.fsr")
        return texts(&TmcLocationRow::roadName);
    if (name == "Loc2RoadNum.fsr")
        return texts(&TmcLocationRow::roadNumber);
    if (name == "Loc2Chain.fsr") {
        for (const auto& l : locations)
            if (l.hasChain)
                rows.push_back({ std::int64_t(l.id), std::int64_t(l.positive), std::int64_t(l.negative) });
        return build({ U32, U32, U32 }, rows, false);
    }
    if (name == "Loc2Type.fsr") {
        std::vector<FieldType> types { fault == Fault::TypeWrongColumnType ? I32 : U32, U8, U8, U8 };
        // Four columns in layout 0, five in layout 1, and six with TypeExtraColumn in either. The
        // rows give values for the first four only.
        if (typeLayout == 1 || fault == Fault::TypeExtraColumn)
            types.push_back(U8);
        if (fault == Fault::TypeExtraColumn)
            types.push_back(U8);
        for (const auto& l : locations)
            if (l.hasType)
                rows.push_back({ std::int64_t(l.id), std::int64_t(l.locationClass), std::int64_t(l.type),
                    std::int64_t(l.subtype) });
        return build(types, rows, false);
    }
    if (name == "Loc2Cookie.fsr") {
        std::vector<FieldType> types { I32, I32, I16 };
        if (cookieLayout == 1)
            types.push_back(I16);
        // Layout 0 has three columns, layout 1 four and layout 2 seven. CookieExtraColumn brings
        // the layout 2 columns itself, so with layout 0 or 2 it makes eight.
        if (cookieLayout == 2 || fault == Fault::CookieExtraColumn)
            types.insert(types.end(), { U32, U32, U32, I16 });
        if (fault == Fault::CookieExtraColumn)
            types.push_back(I16);
        for (const auto& c : cookies) {
            Row r { std::int64_t(c.location), std::int64_t(c.element), std::int64_t(c.flags) };
            // The cast keeps a negative value within the U32 column: -1 is written as 4294967295.
            if (cookieLayout == 2 || fault == Fault::CookieExtraColumn)
                for (std::int32_t v : c.values)
                    r.emplace_back(std::in_place_type<std::int64_t>, std::uint32_t(v));
            rows.push_back(r);
        }
        return build(types, rows, true);
    }
    if (name == "EUC2SFN.fsr") {
        for (const auto& c : classNames)
            rows.push_back({ std::int64_t(c.updateClass), c.name });
        return build({ U8, T64 }, rows, false);
    }
    return {};
}

bool TmcTableSetWriter::writePlain(const std::string& hostMapFolder, const std::string& hostTmcFolder) const
{
    if (!makeFolder(hostMapFolder) || !makeFolder(hostTmcFolder))
        return false;
    if (!writeHostFile(hostMapFolder + "/Loc2Cookie.fsr", table("Loc2Cookie.fsr")))
        return false;
    // Stops at the first failure; files written before it stay.
    for (const auto& name : tmcTableNames())
        if (!writeHostFile(hostTmcFolder + "/" + name, table(name)))
            return false;
    return true;
}

bool TmcTableSetWriter::writeContainers(
    const std::string& hostMapFolder, const std::string& hostTmcFolder, int language) const
{
    if (!makeFolder(hostMapFolder) || !makeFolder(hostTmcFolder))
        return false;
    SfsWriter map;
    map.add("Loc2Cookie.fsr", asString(table("Loc2Cookie.fsr")));
    SfsWriter statics;
    SfsWriter eventList;
    for (const auto& name : tmcTableNames()) {
        // The event list is kept apart because its container is named after the language.
        if (name == "Events.fsr")
            eventList.add(name, asString(table(name)));
        else
            statics.add(name, asString(table(name)));
    }
    return map.write(hostMapFolder + "/map.sfs") && statics.write(hostTmcFolder + "/tmcstatic.SFS")
        && eventList.write(hostTmcFolder + "/" + eventContainer(language));
}

bool LoadEventList(const std::string& hostPath, std::vector<TmcEventRow>& out)
{
    std::ifstream in(hostPath, std::ios::binary);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        std::vector<std::string> fields;
        std::size_t start = 0;
        for (;;) {
            const std::size_t semi = line.find(';', start);
            fields.push_back(
                line.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
            if (semi == std::string::npos)
                break;
            start = semi + 1;
        }
        if (fields.size() != 12 && fields.size() != 13)
            continue;
        char* end = nullptr;
        const long code = std::strtol(fields[0].c_str(), &end, 10);
        // The empty check is needed because strtol() gives 0 for an empty string and leaves end on
        // its terminator, which would pass as code 0. A header word such as CODE fails on *end.
        if (fields[0].empty() || *end != '\0' || code < 0 || code > 0xFFFF)
            continue;
        TmcEventRow row;
        row.code = std::uint16_t(code);
        // TEXT holds the quantifier's "$Q" where TEXT_Q0 gives the event without
        // one: a message with a quantifier shows TEXT, one without TEXT_Q0.
        row.text = (fields[2].empty() ? fields[1] : fields[2]).substr(0, 128);
        const long type = std::strtol(fields[6].c_str(), &end, 10);
        // Types 0 to 12 are also the ones eventColumn() accepts. When a condition fails the row is
        // still kept, without quantifier text.
        if (!fields[2].empty() && fields[1].find("$Q") != std::string::npos && !fields[6].empty()
            && *end == '\0' && type >= 0 && type <= 12) {
            row.quantifierText = fields[1];
            row.quantifierType = std::uint8_t(type);
        }
        // Silent rows (N = S) that cancel: "message cancelled" and the null
        // message, which at location 65535 cancels everything. The other silent
        // rows (alarm calls, "nothing to report") cancel nothing.
        const bool silent = fields[5] == "S";
        row.bytes[0] = silent && (fields[1] == "message cancelled" || code == 2047) ? 1 : 0;
        // A field that is no number gives 0 here and does not drop the row.
        row.bytes[1] = std::uint8_t(std::strtol(fields[10].c_str(), nullptr, 10));
        row.bytes[2] = fields[8] == "1" ? 1 : 0;
        // Added behind whatever out already holds; it is not cleared first.
        out.push_back(row);
    }
    return true;
}

} // namespace testsupport
