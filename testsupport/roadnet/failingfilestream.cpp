/*
 * Simulates a file held in memory whose next reads can be made to fail a set number of times.
 * Seeks and reads share one position, which a failed call leaves alone, so a retry asks for the
 * same bytes again.
 */
#include "testsupport/roadnet/failingfilestream.h"

#include <cstring>

namespace testsupport {

FailingFileStream::FailingFileStream(std::vector<std::uint8_t> bytes, int failingReads)
    : m_bytes(std::move(bytes))
    , m_failing(failingReads)
{
}

bool FailingFileStream::open(const WCHAR*, int)
{
    m_open = true;
    m_position = 0;
    return true;
}

LONG FailingFileStream::seek(LONG offset, int origin)
{
    std::int64_t base = 0;
    if (origin == FILE_CURRENT)
        base = m_position;
    else if (origin == FILE_END)
        base = std::int64_t(m_bytes.size());
    const std::int64_t target = base + offset;
    if (target < 0)
        return -1;
    m_position = target;
    return LONG(m_position);
}

bool FailingFileStream::read(void* buffer, DWORD count)
{
    ++m_reads;
    if (m_failing > 0) {
        --m_failing;
        // The buffer is overwritten even on failure, so a caller that uses it anyway sees 0xEE
        // instead of older content.
        std::memset(buffer, 0xEE, count);
        return false;
    }
    // Reads are all or nothing: with 10 bytes, 4 asked at position 8 fail and nothing is copied.
    if (m_position < 0 || std::uint64_t(m_position) + count > m_bytes.size())
        return false;
    std::memcpy(buffer, m_bytes.data() + m_position, count);
    m_position += count;
    return true;
}

bool FailingFileStream::readBytes(void* buffer, DWORD count) { return read(buffer, count); }
bool FailingFileStream::write(const void*, DWORD) { return false; }
bool FailingFileStream::writeBytes(const void*, DWORD) { return false; }

bool FailingFileStream::close()
{
    m_open = false;
    return true;
}

} // namespace testsupport
