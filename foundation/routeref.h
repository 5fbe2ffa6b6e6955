// The route reference handed out with a new route, and the test by which the
// route server finds the record that belongs to a road element.
#pragma once

#include "foundation/refcntptr.h"

#include <cstdint>
#include <span>

// A value record that refers to a calculated route. Data is the referenced
// route data, PartT the type of the two route parts; the route calculation
// instantiates it with its own types. Copies share the pointed objects with
// the counts of Model: STModel where every copy of one route lives on one
// thread at a time or under its owner's lock, zeb::MTModel where copies of one
// route are made and dropped on several threads at once.
template <class Data, class PartT, class Model = STModel> class RouteRef {
public:
    static constexpr std::int32_t kNoRoute = 1;

    explicit RouteRef(std::int32_t kind)
        : kind(kind)
    {
    }
    RouteRef(const RouteRef&) = default;

    // The values first, then the three pointers in field order; a pointer that
    // already shares the source's block is left alone.
    RouteRef& operator=(const RouteRef& other)
    {
        kind = other.kind;
        value1 = other.value1;
        value2 = other.value2;
        data = other.data;
        part1 = other.part1;
        part2 = other.part2;
        return *this;
    }

    // Members are released in reverse order of declaration: part2, part1, data.
    ~RouteRef() = default;

    std::int32_t kind;
    zeb::RefCntPtr<Data, Model> data;
    std::int32_t value1 = 0;
    std::int32_t value2 = 0;
    zeb::RefCntPtr<PartT, Model> part1;
    zeb::RefCntPtr<PartT, Model> part2;
};

// True when the record (at least six 32-bit words) belongs to the element id:
// the id's index (bits 0 to 27) equals the record's third word, and the id's
// direction code (bits 30 and 31) admits the record's direction flag (bit 28
// of its sixth word). Code 0 admits nothing, 1 only a clear flag, 2 either,
// 3 only a set flag.
bool elementRecordMatches(std::span<const std::uint32_t, 6> record, std::uint32_t elementId);
