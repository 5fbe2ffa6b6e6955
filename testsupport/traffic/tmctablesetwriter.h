// Writes small sets of the static traffic tables from rows given in code: the
// ten tables of the tmc folder and the map folder's "Loc2Cookie.fsr", as plain
// files or inside containers ("tmcstatic.SFS" with the location and
// update-class tables, "Events_<Lang>.SFS" with the event list, a "map.sfs"
// in the map folder with "Loc2Cookie.fsr"), in each layout the reader
// accepts, and with the column faults the reader refuses.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct TmcLocationRow {
    std::uint32_t id = 0;
    bool hasType = true; // without a type row the location does not exist
    std::uint8_t locationClass = 0; // 0 point, 1 linear, 2 area
    std::uint8_t type = 0;
    std::uint8_t subtype = 0;
    std::string firstName {}; // rows are written for non-empty texts and non-zero refs
    std::string secondName {};
    std::string roadName {};
    std::string roadNumber {};
    std::uint32_t area = 0;
    std::uint32_t line = 0;
    bool hasChain = false;
    std::uint32_t positive = 0; // chain neighbours, 0 for a chain end
    std::uint32_t negative = 0;
};

// One location-to-element row; rows keep the order given.
struct TmcCookieRow {
    std::uint32_t location = 0;
    std::uint32_t element = 0;
    std::int16_t flags = 0;
    std::array<std::int32_t, 3> values { 0, 0, 0 }; // layout 2 only
};

struct TmcEventRow {
    std::uint16_t code = 0;
    std::string text {}; // at most 128 bytes
    // Record bytes 130-137: cancellation, update class, unidirectional,
    // then five further properties.
    std::array<std::uint8_t, 8> bytes {};
    // The text for a message with a quantifier ("$Q" where the quantity goes)
    // and the quantifier's type; none when empty. Stored after the text's
    // zero in the same column when both fit (see QuantifierTextOfColumn in
    // traffic/tmclocationdb.cpp), else left out.
    std::string quantifierText {};
    std::uint8_t quantifierType = 0;
};

struct TmcClassNameRow {
    std::uint8_t updateClass = 0;
    std::string name {};
};

class TmcTableSetWriter {
public:
    enum class Fault {
        None,
        TypeWrongColumnType, // "Loc2Type.fsr" with an Int32 key
        TypeExtraColumn, // "Loc2Type.fsr" with six columns
        CookieExtraColumn, // "Loc2Cookie.fsr" of layout 2 with one column more
        EventsWrongColumnType, // "Events.fsr" with a 64-byte text
    };

    std::vector<TmcLocationRow> locations;
    std::vector<TmcCookieRow> cookies;
    std::vector<TmcEventRow> events;
    std::vector<TmcClassNameRow> classNames;
    int typeLayout = 0; // 0 or 1
    int cookieLayout = 0; // 0, 1 or 2
    Fault fault = Fault::None;

    // The file image of one table by its file name ("Events.fsr",
    // "Loc2Cookie.fsr", ...); empty for an unknown name.
    std::vector<std::uint8_t> table(const std::string& name) const;
    // The ten tables of the tmc folder.
    static const std::vector<std::string>& tmcTableNames();

    // Host folders (created when missing). Plain: every table as a file.
    // In containers: "tmcstatic.SFS" and the language's event container in
    // the tmc folder, "map.sfs" in the map folder.
    bool writePlain(const std::string& hostMapFolder, const std::string& hostTmcFolder) const;
    bool writeContainers(
        const std::string& hostMapFolder, const std::string& hostTmcFolder, int language = 1) const;
};

// The event rows of an event list in the text form of the shared data
// ("CODE;TEXT;TEXT_Q0;TEXT_Q1;TEXT_QN;N;Q;T;D;U;C;R[;COMMENT]"): rows of 12
// and 13 fields. The text is the one without a quantifier: TEXT_Q0 where the
// list gives one, else TEXT. Where TEXT_Q0 is given and TEXT holds the "$Q"
// placeholder, TEXT is the quantifier text with Q as its type. Byte 130 is 1 for a cancelling row: a silent
// one (N = S) that is "message cancelled" or the null message 2047; byte 131 is the update class C, byte 132
// is 1 when D is 1; bytes 133-137 stay 0 (the list has nothing for them). Other rows (the header, short rows,
// codes out of range) are skipped. False when the file cannot be read.
bool LoadEventList(const std::string& hostPath, std::vector<TmcEventRow>& out);

} // namespace testsupport
