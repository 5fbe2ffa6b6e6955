/*
 * Decodes crossing records from page bytes and turns packed pages into the layout the decoders
 * expect. The parts of a record vary in length, so each offset is built from the parts before it:
 * turnListWords feeds attributeBlock, that feeds recordEnd, and segmentId, upperReference and
 * recordSize start from there. A length that cannot be read becomes kRecordBeyondPage and is
 * passed up that chain. nextRecord uses recordSize to walk a page, and a packed page has to go
 * through expandPage before any of this works on it.
 */
#include "roadnet/crossingrecord.h"

#include "foundation/byteio.h"
#include "foundation/heap.h"

#include <cstring>

namespace {

std::uint8_t readU8(const CrossingRecord& record, std::uint64_t at)
{
    return at < record.size ? record.data[at] : 0;
}

std::uint16_t readU16(const CrossingRecord& record, std::uint64_t at)
{
    return at + 2 <= record.size ? byteio::loadU16(record.data + at) : 0;
}

std::uint32_t readU32(const CrossingRecord& record, std::uint64_t at)
{
    return at + 4 <= record.size ? byteio::loadU32(record.data + at) : 0;
}

std::uint64_t linkEntry(std::uint32_t link) { return 4 + std::uint64_t(link) * 8; }

// Words of a turn list with m entries.
std::uint64_t turnWordsFor(std::uint32_t m) { return m == 0 ? 1 : 1 + (m - 1) / 3; }

} // namespace

std::uint64_t turnListWords(const CrossingRecord& record)
{
    if (!hasTurnList(record))
        return 0;
    const std::uint64_t at = linkEntry(linkCount(record));
    // The length of the list is known only from its count byte, so a count off the page makes
    // every later offset unknown too.
    if (at >= record.size)
        return kRecordBeyondPage;
    // The count byte shares the first word with up to three pairs, and each further word holds
    // three more: 3 pairs take 1 word, 4 take 2.
    return turnWordsFor(record.data[at]);
}

std::uint64_t attributeBlock(const CrossingRecord& record)
{
    const std::uint64_t words = turnListWords(record);
    if (words >= kRecordBeyondPage)
        return kRecordBeyondPage;
    return linkEntry(linkCount(record)) + 4 * words;
}

std::uint64_t recordEndWithLists(const CrossingRecord& record)
{
    std::uint64_t end = attributeBlock(record);
    if (end >= kRecordBeyondPage || !hasAttributeBlock(record))
        return end;
    if (end >= record.size)
        return kRecordBeyondPage;
    return end + 4 * (1 + std::uint64_t(record.data[end]));
}

std::uint64_t recordSize(const CrossingRecord& record)
{
    const std::uint64_t end = recordEnd(record);
    if (end >= kRecordBeyondPage)
        return kRecordBeyondPage;
    // With 3 links and no optional part this gives 4 + 24 + 12 = 40 bytes.
    return end + (hasUpperReference(record) ? 4 : 0) + 4 * std::uint64_t(linkCount(record));
}

bool recordFits(const CrossingRecord& record)
{
    if (record.isNull() || record.size < 4 || recordSize(record) > record.size)
        return false;
    if (hasAttributeBlock(record)) {
        const AttributeHeader h = attributeHeader(record);
        if (std::uint64_t(h.a) + h.b + h.c + h.d > h.w)
            return false;
    }
    return true;
}

std::uint32_t segmentId(const CrossingRecord& record, std::uint32_t link)
{
    const std::uint64_t end = recordEnd(record);
    if (end >= kRecordBeyondPage)
        return 0;
    return readU32(record, end + (hasUpperReference(record) ? 4 : 0) + 4 * std::uint64_t(link));
}

// Reads are bounded by the page, not by the record: an index at or above linkCount yields bytes of
// whatever follows, so callers must keep it below.
std::uint16_t linkWordA(const CrossingRecord& record, std::uint32_t link)
{
    return readU16(record, linkEntry(link) + 4);
}

// As an example, word B 0x6D2D holds direction code 1, link flag set, reverse index 5, road type
// 26 (read as 24), extra flag clear and extra code 3.
std::uint16_t linkWordB(const CrossingRecord& record, std::uint32_t link)
{
    return readU16(record, linkEntry(link) + 6);
}

std::uint32_t linkLength(const CrossingRecord& record, std::uint32_t link)
{
    return std::uint32_t(linkWordA(record, link) & 0x7FFF) * 5;
}

std::uint32_t roadType(const CrossingRecord& record, std::uint32_t link)
{
    const std::uint32_t type = (linkWordB(record, link) >> 7) & 0x1F;
    return type == 26 ? 24 : type;
}

PagePosition linkTarget(const CrossingRecord& record, std::uint32_t link)
{
    const std::uint64_t at = linkEntry(link);
    return { readU16(record, at), readU16(record, at + 2) };
}

std::uint32_t directionCode(const CrossingRecord& record, std::uint32_t link)
{
    return linkWordB(record, link) & 0x3;
}

bool linkFlag(const CrossingRecord& record, std::uint32_t link)
{
    return (linkWordB(record, link) & 0x4) != 0;
}

std::uint32_t reverseIndex(const CrossingRecord& record, std::uint32_t link)
{
    return (linkWordB(record, link) >> 3) & 0xF;
}

bool extraFlag(const CrossingRecord& record, std::uint32_t link)
{
    return (linkWordB(record, link) & 0x1000) != 0;
}

std::uint32_t extraCode(const CrossingRecord& record, std::uint32_t link)
{
    return (linkWordB(record, link) >> 13) & 0x7;
}

bool isTurnForbidden(const CrossingRecord& record, std::uint32_t entryLink, std::uint32_t exitLink)
{
    if (entryLink == exitLink)
        return true;
    if (!hasTurnList(record) || entryLink >= 15 || exitLink >= 15)
        return false;
    const std::uint64_t list = linkEntry(linkCount(record));
    const std::uint32_t m = readU8(record, list);
    // The pair is directed: entry 2 with exit 5 is 0x52, the other way round 0x25.
    const std::uint8_t wanted = std::uint8_t(entryLink | (exitLink << 4));
    for (std::uint32_t j = 0; j < m; ++j) {
        // Pairs sit in bytes 1 to 3 of each word, so j = 3 is found at list + 5, not list + 4.
        const std::uint64_t at = list + 1 + 4 * (j / 3) + (j % 3);
        if (at >= record.size)
            return false;
        if (record.data[at] == wanted)
            return true;
    }
    return false;
}

PagePosition upperReference(const CrossingRecord& record)
{
    const std::uint64_t end = recordEnd(record);
    if (!hasUpperReference(record) || end >= kRecordBeyondPage || end + 4 > record.size)
        return { 0xFFFF, 0xFFFF };
    return { readU16(record, end), readU16(record, end + 2) };
}

AttributeHeader decodeAttributeHeader(std::uint32_t word)
{
    AttributeHeader h;
    h.w = word & 0xFF;
    h.d = (word >> 8) & 0xF;
    h.a = (word >> 12) & 0xF;
    // The count b is split over two bit fields. For 0x1023141A, w is 26, d 4, a 1, b 1 * 16 + 3 =
    // 19 and c 2, and the lists start at words 1, 2, 21 and 23.
    h.b = ((word >> 28) & 0x3) * 16 + ((word >> 16) & 0xF);
    h.c = (word >> 20) & 0xF;
    h.listA = 1;
    h.listB = 1 + h.a;
    h.listC = 1 + h.a + h.b;
    h.listD = 1 + h.a + h.b + h.c;
    return h;
}

AttributeHeader attributeHeader(const CrossingRecord& record)
{
    // Bit 31 is not tested here; without it the word decoded is just what follows the turn list,
    // so callers ask hasAttributeBlock first.
    const std::uint64_t at = attributeBlock(record);
    if (at >= kRecordBeyondPage)
        return {};
    return decodeAttributeHeader(readU32(record, at));
}

PagePosition nextRecord(const CrossingRecord& record, PagePosition position, std::uint32_t pageSize)
{
    const PagePosition nextPage { std::uint16_t(position.page + 1), 0 };
    const std::uint64_t next = std::uint64_t(position.offset) + recordSize(record);
    // Also catches a size of kRecordBeyondPage. With exactly 4 bytes left only a terminator could
    // fit, so the page ends there too.
    if (next + 4 >= pageSize)
        return nextPage;
    // The record lies in its page, so the next header is within the same span.
    const std::uint64_t inSpan = next - position.offset;
    if (inSpan + 4 > record.size || ((record.data[inSpan + 3]) & 0xF) == 0)
        return nextPage;
    return { position.page, std::uint16_t(next) };
}

bool expandPage(std::uint8_t* page, std::uint32_t pageNumber, std::uint32_t pageSize)
{
    if (pageSize < 4)
        return true;
    // Records grow when expanded, so writing in place would overwrite input not yet read.
    auto* out = static_cast<std::uint8_t*>(heapMalloc(pageSize));
    if (!out)
        return false;
    // The zero fill ends the page where no terminator is written, as a zero header has no links.
    std::memset(out, 0, pageSize);

    const std::uint64_t size = pageSize;
    const std::uint64_t pageStart = std::uint64_t(pageNumber) * size;
    auto inByte = [&](std::uint64_t at) -> std::uint32_t { return at < size ? page[at] : 0; };
    auto terminate = [&](std::uint64_t at, std::uint8_t flags) {
        if (at + 4 <= size) {
            out[at] = 0xCD;
            out[at + 1] = 0xCD;
            out[at + 2] = 0xCD;
            out[at + 3] = flags;
        }
    };

    std::uint64_t in = 0;
    std::uint64_t outPos = 0;
    // Only the first record of a packed page stores its id; later ones begin with a lone flags
    // byte and take the previous id plus one.
    std::uint32_t id = byteio::loadU32(page) & 0xFFFFFF;
    std::uint8_t flags = page[3];
    bool first = true;
    for (;;) {
        const std::uint32_t n = flags & 0xF;
        if (n == 0) {
            // An empty page: its first record is the terminator.
            std::memcpy(out, page, 4);
            break;
        }
        const bool relative = (flags & 0x10) != 0;
        const std::uint64_t linkIn = relative ? 6 : 8;
        std::uint64_t cursor = in + (first ? 4 : 1);
        const std::uint64_t linksAt = cursor;
        cursor += linkIn * n;
        // The middle part: turn list, attribute block, upper reference.
        std::uint64_t middle = 0;
        if (flags & 0x20)
            middle += 4 * turnWordsFor(inByte(cursor + middle));
        if (flags & 0x80)
            middle += 4 * (1 + std::uint64_t(inByte(cursor + middle)));
        if (flags & 0x40)
            middle += 4;
        const std::uint64_t inEnd = cursor + middle + 4 * std::uint64_t(n);
        const std::uint64_t outSize = 4 + 8 * std::uint64_t(n) + middle + 4 * std::uint64_t(n);
        // Tested before anything is copied, so the copies below need no bounds of their own. A
        // later relative record with 2 links and no middle part takes 1 + 12 + 8 = 21 bytes and
        // becomes 4 + 16 + 8 = 28.
        if (inEnd > size || outPos + outSize > size) {
            terminate(outPos, 0);
            break;
        }

        // The flags are stored unchanged, 0x10 included, so they do not show that a page is
        // already expanded; it must be expanded only once.
        byteio::storeU32(out + outPos, (id & 0xFFFFFF) | (std::uint32_t(flags) << 24));
        std::uint64_t w = outPos + 4;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint8_t* link = page + linksAt + linkIn * i;
            if (relative) {
                // The offset is signed and counts from the record's start in the expanded page.
                // With 4096-byte pages, page 2, outPos 100 and offset -300, the target is 8192 +
                // 100 - 300 = 7992, that is {1, 3896}.
                const std::int64_t target = std::int64_t(std::int16_t(byteio::loadU16(link)))
                    + std::int64_t(outPos) + std::int64_t(pageStart);
                std::uint16_t targetPage = 0xFFFF;
                std::uint16_t targetOffset = 0xFFFF;
                if (target >= 0 && std::uint64_t(target) / size < 0xFFFF) {
                    targetPage = std::uint16_t(std::uint64_t(target) / size);
                    targetOffset = std::uint16_t(std::uint64_t(target) % size);
                }
                byteio::storeU16(out + w, targetPage);
                byteio::storeU16(out + w + 2, targetOffset);
                std::memcpy(out + w + 4, link + 2, 4);
            } else {
                std::memcpy(out + w, link, 8);
            }
            w += 8;
        }
        std::memcpy(out + w, page + cursor, middle + 4 * std::uint64_t(n));
        outPos += outSize;
        in = inEnd;
        first = false;

        if (in >= size || outPos + 4 > size)
            break;
        flags = page[in];
        // The terminator's own flags byte is carried over; its low four bits are zero, which is
        // what nextRecord looks for.
        if ((flags & 0xF) == 0) {
            terminate(outPos, flags);
            break;
        }
        ++id;
    }
    std::memcpy(page, out, pageSize);
    heapFree(out);
    return true;
}
