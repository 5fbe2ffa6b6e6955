// The point-list files "EAreaP.fsr" and "ETypeP.fsr" (not tables, despite
// their extension): a sequence of blocks {u32 key, u32 count, count × u32
// value}, loaded whole into a map from key to values. A key that occurs again
// keeps its first list.
#pragma once

#include "platform/wintypes.h"

#include <cstdint>
#include <map>
#include <vector>

class PointListFile {
public:
    // Reads every block of a plain file. False when it cannot be opened or
    // ends inside a block; the blocks before that stay loaded.
    [[nodiscard]] bool load(const WCHAR* path);
    void clear() { m_lists.clear(); }
    std::size_t keyCount() const { return m_lists.size(); }

    // Appends the values of `key`'s list to `out`, each followed by its own
    // expansion (depth first, in list order); no key is expanded twice within
    // one call, so a list that leads back to itself ends. False when the key
    // has no list.
    [[nodiscard]] bool expand(std::uint32_t key, std::vector<std::uint32_t>& out) const;

private:
    std::map<std::uint32_t, std::vector<std::uint32_t>> m_lists;
};
