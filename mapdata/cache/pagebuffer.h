// Page buffers of the read-through kinds: the page's bytes followed by one
// byte, the dirty mark (0 clean). Buffers come from the program heap.
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

namespace cache_detail {

// A buffer for one page, or null when the heap has no room.
[[nodiscard]] BYTE* allocPage(std::uint32_t pageSize);
// Zero-fills what a read did not fill and clears the dirty mark.
void finishPage(BYTE* buffer, std::uint32_t pageSize, std::uint32_t bytesRead);
void freePage(BYTE* buffer);
inline bool isDirty(const BYTE* buffer, std::uint32_t pageSize) { return buffer[pageSize] != 0; }

// The byte offset of a page, or nothing beyond what a 32-bit file position
// can reach.
[[nodiscard]] bool pageOffset(std::uint32_t page, std::uint32_t pageSize, std::uint32_t& offset);

// (page + 1) × pageSize, held at the largest 32-bit value.
std::uint32_t pageEnd(std::uint32_t page, std::uint32_t pageSize);

} // namespace cache_detail
