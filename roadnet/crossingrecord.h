// Crossing records of a road-network level. A level file is a sequence of
// pages; each page holds crossing records back to back:
//   header u32      bits 0-23 crossing id, 24-27 link count n, 28 page stored
//                   packed, 29 forbidden-turn list, 30 upper-level reference,
//                   31 attribute block
//   n link entries  8 bytes: target page u16, target offset u16, word A u16
//                   (length in 5 m), word B u16 (see the link accessors)
//   turn list       4 bytes × t, when bit 29
//   attribute block 4 bytes × (1 + w), when bit 31
//   upper reference 4 bytes {page, offset} on the next level, when bit 30
//   segment ids     4 bytes × n
// A record is seen through CrossingRecord: its bytes up to the end of its
// page. Every decoder reads through a bounded reader over that span, so a
// corrupt count never reads past the page; what lies outside reads as 0.
// Page memory is never written.
#pragma once

#include "foundation/byteio.h"

#include <cstdint>

struct PagePosition {
    std::uint16_t page = 0;
    std::uint16_t offset = 0;

    friend bool operator==(const PagePosition&, const PagePosition&) = default;
};

struct CrossingRecord {
    const std::uint8_t* data = nullptr;
    std::uint32_t size = 0; // bytes from the record to the end of its page

    bool isNull() const { return data == nullptr; }
};

// Sizes derived from counts that cannot be read inside the page.
inline constexpr std::uint64_t kRecordBeyondPage = std::uint64_t(1) << 40;

// The header and the fields it holds; inline, as the search reads them for
// every link it looks at.
inline std::uint32_t recordHeader(const CrossingRecord& record)
{
    return record.size >= 4 ? byteio::loadU32(record.data) : 0;
}
inline std::uint32_t crossingId(const CrossingRecord& record) { return recordHeader(record) & 0xFFFFFF; }
inline std::uint32_t linkCount(const CrossingRecord& record) { return (recordHeader(record) >> 24) & 0xF; }
inline bool hasTurnList(const CrossingRecord& record) { return (recordHeader(record) & (1U << 29)) != 0; }
inline bool hasUpperReference(const CrossingRecord& record)
{
    return (recordHeader(record) & (1U << 30)) != 0;
}
inline bool hasAttributeBlock(const CrossingRecord& record)
{
    return (recordHeader(record) & (1U << 31)) != 0;
}

// Words of the forbidden-turn list (0 without one).
std::uint64_t turnListWords(const CrossingRecord& record);
// Offset just past the attribute block (where the upper reference starts).
std::uint64_t recordEndWithLists(const CrossingRecord& record);
inline std::uint64_t recordEnd(const CrossingRecord& record)
{
    // Without a turn list and an attribute block the links end the fixed part.
    const std::uint32_t header = recordHeader(record);
    if ((header & (1U << 29 | 1U << 31)) == 0)
        return 4 + 8 * std::uint64_t((header >> 24) & 0xF);
    return recordEndWithLists(record);
}
std::uint64_t recordSize(const CrossingRecord& record);
// Offset of the attribute block; meaningful only with bit 31.
std::uint64_t attributeBlock(const CrossingRecord& record);
// The record lies wholly inside its page, its attribute lists within the block.
bool recordFits(const CrossingRecord& record);

std::uint32_t segmentId(const CrossingRecord& record, std::uint32_t link);
std::uint32_t linkLength(const CrossingRecord& record, std::uint32_t link); // metres
std::uint32_t roadType(const CrossingRecord& record, std::uint32_t link); // 26 reads as 24
// Same link, or a pair in the turn list.
bool isTurnForbidden(const CrossingRecord& record, std::uint32_t entryLink, std::uint32_t exitLink);

// Link entry fields.
PagePosition linkTarget(const CrossingRecord& record, std::uint32_t link);
std::uint16_t linkWordA(const CrossingRecord& record, std::uint32_t link);
std::uint16_t linkWordB(const CrossingRecord& record, std::uint32_t link);
std::uint32_t directionCode(const CrossingRecord& record, std::uint32_t link);
bool linkFlag(const CrossingRecord& record, std::uint32_t link); // word B bit 2
std::uint32_t reverseIndex(const CrossingRecord& record, std::uint32_t link);
bool extraFlag(const CrossingRecord& record, std::uint32_t link);
std::uint32_t extraCode(const CrossingRecord& record, std::uint32_t link);

// The same crossing on the next higher level (page 65535 without one).
PagePosition upperReference(const CrossingRecord& record);

// The attribute block's header; list positions in words from the header.
struct AttributeHeader {
    std::uint32_t w = 0;
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t d = 0;
    std::uint32_t listA = 1;
    std::uint32_t listB = 1;
    std::uint32_t listC = 1;
    std::uint32_t listD = 1;
};
AttributeHeader decodeAttributeHeader(std::uint32_t word);
AttributeHeader attributeHeader(const CrossingRecord& record);

// The record after the one at `position` in file order: the next record of the
// page, or {page + 1, 0} at the end of the page (less than 4 bytes left, or a
// terminator record next).
PagePosition nextRecord(const CrossingRecord& record, PagePosition position, std::uint32_t pageSize);

// Rewrites a packed page in place in expanded form. Every read stays in the
// page and every write in the page size: a record that does not fit once
// expanded ends the page (a terminator when 4 bytes remain), and a relative
// target outside the addressable pages becomes page 65535. False when no
// temporary buffer could be had (the page is left as it was).
[[nodiscard]] bool expandPage(std::uint8_t* page, std::uint32_t pageNumber, std::uint32_t pageSize);
