/*
 * Allocates page buffers with their extra mark byte and converts page numbers to 32-bit positions.
 * A buffer from allocPage has unset contents, mark included, until finishPage has run on it.
 */
#include "mapdata/cache/pagebuffer.h"

#include <cstring>

#include "foundation/heap.h"

namespace cache_detail {

BYTE* allocPage(std::uint32_t pageSize)
{
    return static_cast<BYTE*>(heapMalloc(std::size_t { pageSize } + 1));
}

void finishPage(BYTE* buffer, std::uint32_t pageSize, std::uint32_t bytesRead)
{
    if (bytesRead < pageSize)
        std::memset(buffer + bytesRead, 0, pageSize - bytesRead);
    buffer[pageSize] = 0;
}

void freePage(BYTE* buffer) { heapFree(buffer); }

bool pageOffset(std::uint32_t page, std::uint32_t pageSize, std::uint32_t& offset)
{
    // With 4096-byte pages, page 524287 starts at 2147479552 and passes; page 524288 starts at
    // 2147483648 and fails.
    const std::uint64_t at = std::uint64_t { page } * pageSize;
    if (at > 0x7FFFFFFFu)
        return false;
    offset = static_cast<std::uint32_t>(at);
    return true;
}

std::uint32_t pageEnd(std::uint32_t page, std::uint32_t pageSize)
{
    const std::uint64_t end = (std::uint64_t { page } + 1) * pageSize;
    return end > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(end);
}

} // namespace cache_detail
