// "map.aid": the relations between the areas of the two area trees, a
// sequence of 12-byte records {u32 first, u32 second, u32 kind}. Loaded whole;
// nothing stays open. `down` holds (first, second) of every record, `up`
// (second, first) of the records of kind 0, each sorted by its first value.
#pragma once

#include "mapdata/tables/fsrtable.h"

#include <cstdint>
#include <span>
#include <vector>

struct AreaIdPair {
    std::uint32_t first;
    std::uint32_t second;
};

using AreaIdList = std::vector<AreaIdPair>;

class AreaIdFile {
public:
    // The most room each list starts with while loading; a smaller file's
    // lists start with room for its records only.
    static constexpr std::size_t kInitialPairs = 50000;

    // Reads the whole file, a plain file or one inside a mounted container;
    // false (and empty) when it cannot be opened. A trailing part shorter than
    // a record is ignored.
    [[nodiscard]] bool load(const WCHAR* path, TableOpener opener);
    void clear();

    const AreaIdList& down() const { return m_down; }
    const AreaIdList& up() const { return m_up; }

    // The pairs of `list` whose first value is `key`.
    static std::span<const AreaIdPair> range(const AreaIdList& list, std::uint32_t key);
    static bool contains(const AreaIdList& list, std::uint32_t key) { return !range(list, key).empty(); }

private:
    AreaIdList m_down;
    AreaIdList m_up;
};
