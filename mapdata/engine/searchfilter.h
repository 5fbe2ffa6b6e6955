// What a search looks for: the search filter that a map and a map list hold
// and every search area copies, and the search-area record handed to the
// area searches.
#pragma once

#include "mapdata/storage/coordinates.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

struct SearchFilter {
    // The type range [typeLow, typeHigh); typeLow -1: no range.
    std::int32_t typeLow = -1;
    std::int32_t typeHigh = -1;
    // When not empty, only these types pass (the range is then not used).
    std::set<std::int32_t> types;
    // Name searches also deliver the candidates holding the name filter at a
    // later position.
    std::uint8_t laterMatches = 1;
    // Name searches give candidates of a type below 1000 a distance.
    std::uint8_t distanceForLowTypes = 0;
    // Set initially; a name group clears it.
    std::uint8_t initial = 1;
    // Geo molecules gather their elements and seek no street representative.
    std::uint8_t gatherElements = 0;
    // Clear: the area and postal-area searches narrow the search kind.
    std::uint8_t keepSearchKind = 0;
    // Candidates with the name record's second flag are refused.
    std::uint8_t refuseFlagged = 0;

    // The type test of the searches: the 16-bit type is sign-extended, so
    // 0xFFFF tests as -1.
    bool passes(std::uint16_t type) const
    {
        const std::int32_t t = std::int16_t(type);
        if (!types.empty())
            return types.count(t) != 0;
        return typeLow == -1 || (t >= typeLow && t < typeHigh);
    }
};

// The parameters of one area search. Made with the box and the filter; the
// searcher fills the rest.
struct SearchArea {
    SearchArea(const IntBox& searchBox, const SearchFilter& searchFilter)
        : box(searchBox)
        , filter(searchFilter)
    {
    }

    IntBox box;
    std::u16string nameFilter; // empty for none
    std::vector<std::uint32_t> areaIds; // cookies or ids the elements must belong to; empty for none
    std::u16string secondText; // empty unless the searcher sets it
    std::uint8_t pointSearch = 0; // set: only elements within `radius` of the box centre count
    std::int32_t radius = 0; // metres
    std::vector<FloatPoint> shapePoints; // the polyline of a search along an element
    SearchFilter filter;
};
