// The value records of the address and point-of-interest search: what the
// search hands to the screens and what the screens hand back as keys. None of
// them refers to map data; copying copies every field. An id of -1 (all bits
// set) means none.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

inline constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

// One result of a city, street, crossing or point-of-interest search.
struct AddressRecord {
    AddressRecord() { clear(); }

    // Resets everything a result fills; crossElementId stays as it is.
    void clear();

    std::uint32_t id = kNoId; // the city's element id; -1 for other results
    std::uint32_t elementId = kNoId; // street, crossing or POI molecule/element; the city's id for a city
    std::uint32_t crossElementId = kNoId; // crossing result: molecule of the street crossed
    std::uint32_t areaId = kNoId; // the city (area) holding the result
    std::uint32_t distance = 0; // metres from the position of the last search around a position
    std::u16string name;
    std::u16string groupName; // a street group's part: the group's street name
    std::u16string crossName; // crossing result: the name of the street crossed
    std::u16string postalCode;
    std::u16string areaName1;
    std::u16string areaName2;
    std::u16string areaName3;
    std::u16string areaName8;
    std::u16string areaName10;
};

// One entry of a house-number list.
struct SearchEntry {
    std::u16string text; // the house number as text
    std::u16string name; // the street molecule carrying the number
    std::uint32_t moleculeId = kNoId;
    std::uint32_t elementId = kNoId; // the map element the number lies on

    // By the leading integer of text; only when the texts are equal, by name.
    // "12" and "12a" are therefore equivalent, neither before the other.
    bool operator<(const SearchEntry& other) const;
};

// A point-of-interest category, or any set of element classes used as a key.
struct PoiCategoryKey {
    PoiCategoryKey() = default;
    PoiCategoryKey(std::u16string keyName, std::int32_t from, std::int32_t to)
        : classFrom(from)
        , classTo(to)
        , name(std::move(keyName))
    {
    }

    bool isValid() const;
    // With classes on this side: the same classes in order and the same name
    // (ranges ignored); without: the same range and name. Not symmetric, so
    // never the equality of a hashed or ordered container.
    bool operator==(const PoiCategoryKey& other) const;

    std::int32_t classFrom = -1;
    std::int32_t classTo = -1;
    std::u16string name;
    std::set<std::uint32_t> classes;
};

// A category and its sub-categories in file order.
struct PoiCategory {
    PoiCategoryKey key;
    std::vector<PoiCategoryKey> subCategories;
};

struct CountryEntry {
    std::u16string name;
    std::uint32_t id = 0;
};

struct FederalStateEntry {
    std::u16string name;
    std::uint16_t id = 0;
};

// A street crossing another (the road network's CrossingRecord is another
// thing: a node of the road graph). Ordered, and the same, by crossElementId alone.
struct CrossingEntry {
    std::u16string streetName; // the street whose crossings were asked for
    std::uint32_t crossElementId = kNoId; // molecule of the crossing street
    std::uint32_t streetElementId = kNoId; // molecule of the street itself

    bool operator<(const CrossingEntry& other) const { return crossElementId < other.crossElementId; }
    bool isSame(const CrossingEntry& other) const { return crossElementId == other.crossElementId; }
};
