// Road numbers in shields. A road's second name (for example "A7/E45" or
// "I-95 N") is cut down to the numbers that the road's class and the map's
// country show on signs, joined by "/", and drawn in a shield whose colours
// come from a fixed table by country key.
//
// The table is program-wide and read-only after it is built on first use;
// resetRoadShieldTable rebuilds it (for tests).
#pragma once

#include "platform/ui/gdi.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mapdisplay {
class MapPaintPass;
}

struct ShieldColours {
    COLORREF fill;
    // The outline and the text.
    COLORREF line;
};

struct RoadShieldEntry {
    std::u16string_view prefix;
    ShieldColours colours;
};

class RoadShieldTable {
public:
    RoadShieldTable();
    // The two entries of a country key (class 1010, then classes 1020 and
    // 1030); key 17's for a key not in the table.
    const RoadShieldEntry* entries(std::uint16_t countryKey) const;

private:
    struct Row {
        std::uint16_t key;
        RoadShieldEntry entries[2];
    };
    std::vector<Row> m_rows;
};

const RoadShieldTable& roadShieldTable();
void resetRoadShieldTable();

// The prefix of a road class's numbers in a country; empty for a class other
// than 1010, 1020 and 1030.
std::u16string_view shieldPrefix(std::uint16_t countryKey, std::uint32_t roadClass);
// The shield colours; {0, 0} for a class other than 1010, 1020 and 1030.
ShieldColours shieldColours(std::uint16_t countryKey, std::uint32_t roadClass);

struct RoadNumberText {
    // Empty when nothing is drawn.
    std::u16string text;
    // The class the numbers were found for.
    std::uint32_t roadClass;
};

// The text of a road's shield from its second name.
RoadNumberText roadNumberText(
    std::u16string_view secondName, std::uint16_t countryKey, std::uint32_t roadClass);

// Offers the road number of a named element to the pass's labels along the
// points; the label layer's answer, or 0 when nothing is offered.
std::int32_t drawRoadNumber(mapdisplay::MapPaintPass& pass, std::uint32_t nameRef, const POINT* points,
    std::size_t count, std::uint16_t countryKey, std::uint32_t roadClass);
