/*
 * Reads a file of fixed-size records in chunks and builds two lists of pairs from it, one for each
 * direction of the relation. load sorts both lists as its last step, because range finds a key by
 * binary search and depends on that order.
 */
#include "mapdata/storage/areaidfile.h"

#include "foundation/byteio.h"
#include "mapdata/storage/mapfileopen.h"
#include "platform/files/fileapi.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kRecordBytes = 12;
constexpr std::uint32_t kChunkRecords = 1024;

bool firstLess(const AreaIdPair& a, const AreaIdPair& b) { return a.first < b.first; }

// Sorted by first value, in storage of exactly its size.
void finish(AreaIdList& list)
{
    // Only the first values are compared, so pairs that share one come out in no particular order.
    std::sort(list.begin(), list.end(), firstLess);
    if (list.capacity() == list.size())
        return;
    AreaIdList exact(list.begin(), list.end());
    // The oversized storage moves into `exact` and is freed when the function returns.
    list.swap(exact);
}

} // namespace

void AreaIdFile::clear()
{
    // Assigning a new vector gives the storage back, where the vector's own clear would keep its
    // capacity.
    m_down = AreaIdList();
    m_up = AreaIdList();
}

bool AreaIdFile::load(const WCHAR* path, TableOpener opener)
{
    // Done before opening, so a failed open leaves no pairs of an earlier file behind.
    clear();
    const std::unique_ptr<IRandomFile> file = mapfile::openWhole(path, opener);
    if (!file)
        return false;
    // Room for the records the file holds, not more: a list that needs no
    // copy to its exact size costs no second allocation.
    const DWORD bytes = file->size();
    // A 1200-byte file gives room for 100 pairs. The upper limit bounds only the starting room;
    // the lists still grow past it.
    const std::size_t records = bytes == INVALID_FILE_SIZE
        ? kInitialPairs
        : std::min<std::size_t>(bytes / kRecordBytes, kInitialPairs);
    m_down.reserve(records);
    m_up.reserve(records);

    std::vector<std::uint8_t> chunk(std::size_t(kChunkRecords) * kRecordBytes);
    std::size_t held = 0; // bytes of a record cut by the previous read
    for (;;) {
        // New bytes go behind the held ones. Fewer than 12 are ever held, so the request is never
        // for zero bytes and a zero result means that no more data came.
        const DWORD got = file->read(chunk.data() + held, DWORD(chunk.size() - held));
        if (got == 0)
            break;
        held += got;
        byteio::ByteReader reader(chunk.data(), held);
        while (reader.remaining() >= kRecordBytes) {
            const std::uint32_t first = reader.u32();
            const std::uint32_t second = reader.u32();
            const std::uint32_t kind = reader.u32();
            m_down.push_back({ first, second });
            // Records of another kind can be found from their first value only.
            if (kind == 0)
                m_up.push_back({ second, first });
        }
        // After a first read of 100 bytes, eight records are consumed and 4 bytes move to the
        // front, where the next read completes them.
        const std::size_t rest = reader.remaining();
        std::copy(chunk.begin() + std::ptrdiff_t(reader.pos()), chunk.begin() + std::ptrdiff_t(held),
            chunk.begin());
        held = rest;
    }
    finish(m_down);
    finish(m_up);
    return true;
}

std::span<const AreaIdPair> AreaIdFile::range(const AreaIdList& list, std::uint32_t key)
{
    // The second value is a filler that firstLess never looks at.
    const AreaIdPair probe { key, 0 };
    const auto [lower, upper] = std::equal_range(list.begin(), list.end(), probe, firstLess);
    // The span points into `list` and is valid only until that list is changed, reloaded or
    // cleared.
    return { lower, upper };
}
