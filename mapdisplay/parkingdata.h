// The parking tables of a data set's traffic folder and the occupancy
// entries the traffic overlay draws from them.
//
// Three fixed-record tables, read as little-endian record bytes over one
// block cache of 2 KB:
//   BID2C.fsr           u32 parking id (key), u32 car-park key
//   ParkingLots.fsr     u32 street key (0 = none), u32 car-park key (key),
//                       84 bytes unused; 92 bytes a record
//   ParkingStreets.fsr  u32 street key (key), u32 element reference (element
//                       index in the low 28 bits), u8 start and u8 end of the
//                       parking part in percent of the element's length
// Every table is sorted by its key column; a car park is looked up by its
// car-park key, so ParkingLots is sorted by bytes 4-7 rather than by its
// first field.
//
// Threads: ParkingData is loaded once on the user-interface thread and then
// only read under the overlay's item-set lock.
#pragma once

#include "foundation/refcntptr.h"
#include "mapdata/cache/blockcache.h"
#include "mapdata/engine/engineinterfaces.h"
#include "mapdata/tables/fsrtable.h"
#include "platform/ui/gdi.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class ParkingData {
public:
    static constexpr std::uint32_t kCarParkRecordSize = 92;
    using CarParkRecord = std::array<std::uint8_t, kCarParkRecordSize>;

    ParkingData();
    ParkingData(const ParkingData&) = delete;
    ParkingData& operator=(const ParkingData&) = delete;

    // Reads the car-park keys of every id from folder + "/BID2C.fsr", then
    // opens "/ParkingLots.fsr" and, when that opened, "/ParkingStreets.fsr".
    // True when both of the last two are open.
    bool load(const std::u16string& folder);
    bool tablesOpen() const;

    // The car-park keys of an id in table order; the last list asked is kept
    // and handed out again for the same id.
    const std::vector<std::uint32_t>& carParksFor(std::uint32_t id);
    // The ParkingLots record of a car-park key; all zero when there is none.
    CarParkRecord carParkRecord(std::uint32_t carParkKey) const;
    // The (element reference, from, to) rows of a street key, in table order.
    struct StreetRow {
        std::uint32_t reference;
        std::uint8_t from;
        std::uint8_t to;
    };
    std::vector<StreetRow> streetRows(std::uint32_t streetKey) const;

    const std::multimap<std::uint32_t, std::uint32_t>& carParksById() const { return m_carParksById; }

private:
    BlockCacheHandle m_cache;
    std::unique_ptr<FsrTable> m_carParks;
    std::unique_ptr<FsrTable> m_streets;
    std::multimap<std::uint32_t, std::uint32_t> m_carParksById;
    std::vector<std::uint32_t> m_lastKeys;
    std::uint32_t m_lastId = 0;
};

// (level - 1) * 50 for levels 1 and up, -1 for level 0.
std::int16_t ParkingOccupancy(int level);

// One parking id's elements and occupancy.
struct ParkingEntry {
    struct Part {
        std::uint16_t from;
        std::uint16_t to;
    };
    // Collects the elements of the id's car parks and their united box
    // (all zero without elements); engine may be null.
    ParkingEntry(std::uint32_t id, int level, ParkingData& data, RetrievalEngine::MapListBase* engine);

    std::vector<std::uint32_t> elementRefs;
    std::int16_t occupancy = -1;
    std::map<std::uint32_t, Part> partialStreets;
    FloatBox box { 0, 0, 0, 0 };
};
using ParkingEntryPtr = zeb::RefCntPtr<ParkingEntry, STModel>;

// Cuts a screen polyline to the part from..to percent of its length; the
// end stays at the last vertex when the percentages or rounding go beyond.
std::vector<POINT> CutPolyline(const std::vector<POINT>& points, unsigned from, unsigned to);
