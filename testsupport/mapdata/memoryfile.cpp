/*
 * Serves a byte vector as a file, with one position that seek, read and write share.
 */
#include "testsupport/mapdata/memoryfile.h"

#include <algorithm>
#include <cstring>

namespace testsupport {

DWORD MemoryFile::seek(LONG offset, unsigned origin)
{
    const std::int64_t base = origin == 1 ? std::int64_t(m_pos)
        : origin == 2                     ? std::int64_t(m_bytes.size())
                                          : 0;
    // Computed in 64 bits: with 10 bytes, offset -4 from the end gives 6. A target past the end is
    // accepted.
    const std::int64_t target = base + offset;
    if (!m_open || target < 0)
        return 0xFFFFFFFFu;
    m_pos = std::uint64_t(target);
    return DWORD(m_pos);
}

DWORD MemoryFile::read(void* buffer, DWORD count)
{
    ++m_reads;
    // Stopping at the end also keeps the subtraction below from wrapping.
    if (!m_open || m_pos >= m_bytes.size())
        return 0;
    const std::uint64_t n = std::min<std::uint64_t>(count, m_bytes.size() - m_pos);
    std::memcpy(buffer, m_bytes.data() + m_pos, std::size_t(n));
    m_pos += n;
    return DWORD(n);
}

DWORD MemoryFile::write(const void* buffer, DWORD count)
{
    if (!m_open)
        return 0;
    // Writing past the end grows the vector and zero-fills any gap.
    if (m_bytes.size() < m_pos + count)
        m_bytes.resize(std::size_t(m_pos + count));
    std::memcpy(m_bytes.data() + m_pos, buffer, count);
    m_pos += count;
    return count;
}

} // namespace testsupport
