// The element object a map hands out for an element id: its name, geometry,
// codes, house numbers and the junction checks. It keeps the element's index
// and data pages loaded through its element data (the record cursor, the data
// page and the geometry), and asks its map for everything that lives in the
// names file and the dataset tables.
//
// An element is used by one thread; its lazy fields are filled without a
// lock. Every read of map files runs under the map lock. The map that made an
// element must outlive it.
#pragma once

#include "mapdata/engine/datasettables.h"
#include "mapdata/engine/enginehandles.h"
#include "mapdata/engine/engineobjects.h"
#include "mapdata/engine/recordcursor.h"
#include "mapdata/storage/coordinates.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class MapDatabase;

namespace mapelement {

// The attribute word of an element as the rest of the system reads it,
// unpacked from the word its index record stores:
//   bit 4 from bit 30; bits 9-10 a class from bits 0-1 (0 -> 2, 1 -> 1,
//   2 -> 3, 3 -> 0); bit 11 from 19; bits 12-15 from 15-18; bits 16-19 from
//   26-29; bits 20-23 from 21-24; bit 24 from 25; bit 25 from 31; bit 26 from
//   20; bit 27 from 14. All other bits are 0.
std::uint32_t unpackAttributes(std::uint32_t stored);

// Bits 12 to 23 of an unpacked word form six pairs of per-direction flags,
// A (bits 12, 13) to F (bits 22, 23); pair A is 0.
inline constexpr unsigned kPairCount = 6;
// Either flag of the pair is set.
bool pairAny(std::uint32_t unpacked, unsigned pair);
// The pair's lower flag when `forward`, else its upper one.
bool pairDirection(std::uint32_t unpacked, unsigned pair, bool forward);
// Groups of two pairs (0: A and B, 1: C and D, 2: E and F): the first flag of
// either pair, and the second flag of either pair.
bool groupFirst(std::uint32_t unpacked, unsigned group);
bool groupSecond(std::uint32_t unpacked, unsigned group);

// The pieces of a name text whose pieces are separated by "\", "/" or "~"
// (a leading "/" skipped): those not preceded by "/" or "~" (the
// alternatives), and those preceded by "/" (the prefixed pieces). Empty
// pieces are left out. True when the list is not empty.
bool splitAlternatives(const std::u16string& name, std::vector<std::u16string>& out);
bool splitPrefixes(const std::u16string& name, std::vector<std::u16string>& out);

} // namespace mapelement

using ElementDataHandle = RetrievalEngine::EngineHandle<ElementData>;

class MapElement final : public RetrievalEngine::IMapElement {
public:
    MapElement(MapDatabase* database, const ElementDataHandle& data, std::uint32_t id);
    ~MapElement() override;
    MapElement(const MapElement&) = delete;
    MapElement& operator=(const MapElement&) = delete;

    // In the order of the element interface.
    std::uint32_t id() override;
    std::uint8_t priority() override;
    std::int32_t kind() override;
    // Title-cased, without a leading "/"; read from the names file on first use.
    const std::u16string& name() override;
    FloatBox boundingBox() override;
    std::uint32_t pointCount() override;
    FloatPoint point(std::uint32_t i) override;
    std::uint16_t groupNumber() override;
    // Level 0xFFFFFFFF: the element's own area cookie; else the cookie of its
    // enclosing area of that level.
    std::uint32_t areaCookie(std::uint32_t level) override;
    // Read from the dataset tables on first use; at most 16 characters.
    const std::u16string& postalCode() override;
    bool nameAlternatives(std::vector<std::u16string>& out) override;
    bool namePrefixes(std::vector<std::u16string>& out) override;
    std::uint32_t attributeWord() override;
    bool signposts(std::vector<SignpostEntry>& out) override;
    bool entryPoints(RetrievalEngine::EntryPointList& out) override;
    bool shapePoints(std::vector<FloatPoint>& out) override;
    // Metres along the points.
    double length() override;
    bool junctionCheck1(std::uint32_t otherId) override;
    bool junctionCheck2(std::uint32_t otherId) override;
    bool junctionCheck3(std::uint32_t otherId) override;
    bool houseNumbers(HouseNumberInfo& out) override;
    RetrievalEngine::DriverAssistHandle& adasData(RetrievalEngine::DriverAssistHandle& out) override;
    std::uint16_t countryCode() override;
    std::uint16_t federalStateCode() override;

    MapDatabase* database() const { return m_database; }
    const ElementData& data() const { return *m_data; }

private:
    // The stored attribute word (record word 0).
    std::uint32_t storedWord() const;
    // Check `group` (0 to 2) with the pair pair 2g and 2g + 1 and the count
    // the junction must have.
    bool junctionCheck(unsigned group, std::uint32_t otherId, std::uint32_t target) const;

    ElementDataHandle m_data;
    std::u16string m_name;
    bool m_nameLoaded = false;
    std::u16string m_postalCode;
    bool m_postalCodeLoaded = false;
    std::uint32_t m_id;
    MapDatabase* m_database;
};
