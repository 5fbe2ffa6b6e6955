/*
 * Parses the whole file in one read into the map, then answers lookups by flattening a list and
 * the lists its values lead to. Loading clears the map first and keeps whatever parsed before a
 * fault, so a false result can still leave lists to expand.
 */
#include "mapdata/storage/pointlistfile.h"

#include "foundation/byteio.h"
#include "mapdata/cache/rawfile.h"

#include <set>
#include <utility>

bool PointListFile::load(const WCHAR* path)
{
    clear();
    RawFile file;
    if (!path || !file.open(path, 0, 1, 2, 1))
        return false;
    const DWORD size = file.size();
    std::vector<std::uint8_t> bytes(size);
    const DWORD got = size ? file.read(bytes.data(), size) : 0;
    byteio::ByteReader reader(bytes.data(), got);
    // A short read still parses the bytes that arrived but reports false; an empty file is true
    // with no lists.
    bool whole = got == size;
    while (reader.remaining() > 0) {
        if (reader.remaining() < 8) {
            whole = false;
            break;
        }
        const std::uint32_t key = reader.u32();
        const std::uint32_t count = reader.u32();
        // The count is checked against what is left before anything is allocated.
        if (count > reader.remaining() / 4) {
            whole = false;
            break;
        }
        std::vector<std::uint32_t> values(count);
        for (std::uint32_t& value : values)
            value = reader.u32();
        m_lists.emplace(key, std::move(values));
    }
    return whole;
}

bool PointListFile::expand(std::uint32_t key, std::vector<std::uint32_t>& out) const
{
    const auto found = m_lists.find(key);
    if (found == m_lists.end())
        return false;
    // Depth first without recursion: a long chain in a corrupt file must not
    // exhaust the stack.
    struct Level {
        const std::vector<std::uint32_t>* values;
        std::size_t next;
    };
    std::set<std::uint32_t> expanded { key };
    std::vector<Level> path { { &found->second, 0 } };
    // A list goes out whole before any of its values is expanded: with 1:{2,3} and 2:{7},
    // expanding 1 appends 2, 3, 7.
    out.insert(out.end(), found->second.begin(), found->second.end());
    while (!path.empty()) {
        Level& level = path.back();
        if (level.next == level.values->size()) {
            path.pop_back();
            continue;
        }
        // The index moves on before the push below, which may reallocate the path and leave this
        // reference dangling.
        const std::uint32_t value = (*level.values)[level.next++];
        const auto list = m_lists.find(value);
        if (list == m_lists.end() || !expanded.insert(value).second)
            continue;
        out.insert(out.end(), list->second.begin(), list->second.end());
        path.push_back({ &list->second, 0 });
    }
    return true;
}
