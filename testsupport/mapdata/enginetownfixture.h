// A small town for the engine's street code (molecules, crawler, house
// numbers), written with the map writers: element data, index and names of
// one map "town", its dataset tables with areas, postal codes and house
// numbers, and the level list "town.lvl" naming it.
//
// Streets have the element class 1010, the priority byte kStreetPriority and
// the street flag (stored attribute 0x4000) unless said otherwise. Positions
// are in 1e-5 degree near 10 degrees east, 50 degrees north; streets of
// different names lie apart unless they are meant to meet.
#pragma once

#include "testsupport/mapdata/mapfilesbuilder.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class EngineTownFixture {
public:
    static constexpr std::uint8_t kStreetPriority = 3;
    static constexpr std::uint16_t kStreetClass = 1010;

    // The index's search level chooses the map's street search: below 15 the
    // area search, 15 and up the table search.
    explicit EngineTownFixture(std::uint32_t searchLevel = 0);

    // Writes "town.dat", "town.rid", "town.nam", the dataset tables and
    // "town.lvl" into an existing host folder.
    bool write(const std::string& hostFolder) const;

    MapFilesBuilder& builder() { return m_builder; }
    const MapFilesBuilder& builder() const { return m_builder; }
    DatasetFolderBuilder& datasets() { return m_builder.datasets(); }
    std::uint32_t id(std::size_t element) const { return m_builder.idOf(element); }

    // HAUPTSTRASSE: a chain of three elements from (1000000, 5000000) east in
    // steps of 100; the first has three shape points. House numbers: the
    // first element side 1 code 12 [2, 10], side 2 code 13 [1, 9]; the second
    // side 1 code 15 listing 12, 16, 20; the third none.
    std::array<std::size_t, 3> hauptstrasse {};
    // "HAUPTSTRASSE NORD", next to the chain's end: the name inside a longer one.
    std::size_t hauptstrasseNord = 0;
    // KREUZWEG: two elements meeting the chain at its first joint
    // (1000100, 5000000), one from the north and one from the south; the
    // northern one carries side 1 code 13 [1, 5] only.
    std::array<std::size_t, 2> kreuzweg {};
    // QUERSTRASSE: crosses the chain's second element between its end points.
    std::size_t querstrasse = 0;
    // FELDWEG (class 1004) ends on the chain's last point, GRABEN (class
    // 1091) on its first.
    std::size_t feldweg = 0;
    std::size_t graben = 0;
    // "MARKT/KIRCHGASSE~KIRCHG./SCHULWEG": three alternatives, the second
    // with a secondary form; a SCHULWEG element continues it east.
    std::size_t markt = 0;
    std::size_t schulweg = 0;
    // A point "MARKT" of priority 1 in the middle of the MARKT element.
    std::size_t marktPoint = 0;
    // STADTPARK: an area element and a line leaving its corner.
    std::size_t stadtpark = 0;
    std::size_t stadtparkLine = 0;
    // PARALLELWEG: three parallel elements of equal length, the second 99
    // units north of the first and the third 100 units north of the second.
    std::array<std::size_t, 3> parallelweg {};
    // RATHAUS: a point of class 500 named "RATHAUS" (language 1, first piece)
    // and "TOWN HALL" (language 2).
    std::size_t rathaus = 0;
    // LINDENALLEE: a chain of five elements for the search kinds. Areas (level)
    // and postal codes: block N1 (1) "10115", N1 "10115", N2 (1) "10115", N2
    // without a postal code, S1 (1) "10115"; N1 and N2 lie in district NORD
    // (2), S1 in district SUED (2).
    std::array<std::size_t, 5> lindenallee {};
    // "ALTE GASSE/NEUE GASSE" without the street flag, then "NEUE GASSE/ALTE
    // GASSE" with it, end to end, both in S1 with postal code "20000".
    std::size_t alteGasse = 0;
    std::size_t neueGasse = 0;
    // Two elements end to end, each with the 17 alternatives N0 to N16.
    std::array<std::size_t, 2> manyNames {};
    // ZWILLINGSWEG: two elements with the same shape.
    std::array<std::size_t, 2> zwillingsweg {};
    // ENDWEG: one element from (1020000, 5000000) to (1020001, 5000021) with
    // side 1 code 14 [1, kEndwegCount]: placing kEndwegCount points along it
    // loses the last one to rounding.
    std::size_t endweg = 0;
    static constexpr std::uint32_t kEndwegCount = 9999;

    // A second HAUPTSTRASSE far east of the first, apart from it.
    std::size_t hauptstrasseOst = 0;
    // The global points of interest (category kPoiCategory, sub-code 1):
    // RATHAUS on the RATHAUS point (language 1), "TOWN HALL" on it (language
    // 102) and "MARKT" on the MARKT point (language 101).
    static constexpr std::uint16_t kPoiCategory = 20;

    // Areas (numbers of the dataset builder).
    std::size_t country = 0, state = 0, town = 0, nord = 0, sued = 0, blockN1 = 0, blockN2 = 0, blockS1 = 0;

private:
    MapFilesBuilder m_builder;
};

} // namespace testsupport
