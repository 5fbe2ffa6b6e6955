/*
 * Turns crossings and links held in memory into the bytes of a level file, its index and its
 * positions. write() works in passes that each need the one before: link order and record sizes,
 * the split of the box into a tree, a page and offset for each record, then the records
 * themselves. Packing is a further pass that rereads the expanded bytes, so the places returned in
 * WrittenLevel are expanded ones even for a packed level. encodeRecord stands apart: it takes
 * field values as given and returns a single expanded record with the same order of fields.
 */
#include "testsupport/roadnet/roadlevelwriter.h"

#include "foundation/byteio.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

namespace testsupport {

namespace {

// An inner node has both children and a leaf has neither, so testing one of them is enough. The
// page is filled in for leaves only, during layout.
struct Node {
    std::vector<std::uint32_t> crossings; // a leaf's
    std::unique_ptr<Node> left;
    std::unique_ptr<Node> right;
    std::uint16_t page = 0;
    bool isLeaf() const { return !left; }
};

// Overwrites bytes in place and does not grow the buffer, so the caller must have sized it to at
// least at + 4.
void putU32(std::vector<std::uint8_t>& out, std::uint64_t at, std::uint32_t v)
{
    byteio::storeU32(out.data() + at, v);
}
void putU16(std::vector<std::uint8_t>& out, std::uint64_t at, std::uint16_t v)
{
    byteio::storeU16(out.data() + at, v);
}

} // namespace

std::vector<std::uint8_t> encodeRecord(const RecordContent& content)
{
    std::vector<std::uint8_t> out;
    byteio::ByteWriter w(out);
    const std::uint32_t n = std::uint32_t(content.links.size());
    const std::uint32_t words = std::uint32_t(content.attributeA.size() + content.attributeB.size()
        + content.attributeC.size() + content.attributeD.size());
    const bool attributes = words != 0;
    // The id takes the low 24 bits and the link count the next four, so a record can describe at
    // most 15 links. Id 5 with 3 links gives 0x03000005. Bit 28, which write() uses for relative
    // links, stays clear here.
    std::uint32_t header = (content.id & 0xFFFFFF) | ((n & 0xF) << 24);
    header |= content.turnEntries.empty() ? 0 : 1U << 29;
    header |= content.upperReference ? 1U << 30 : 0;
    header |= attributes ? 1U << 31 : 0;
    w.u32(header);
    for (const RecordLink& link : content.links) {
        w.u16(link.target.page);
        w.u16(link.target.offset);
        w.u16(link.wordA);
        w.u16(link.wordB);
    }
    if (!content.turnEntries.empty()) {
        const std::uint32_t m = std::uint32_t(content.turnEntries.size());
        const std::size_t at = out.size();
        // Each 4-byte word holds three entries in its bytes 1 to 3; byte 0 is the count in the
        // first word and zero in the others. Four entries take 1 + 3 / 3 = 2 words, and the fourth
        // (j = 3) lands at byte 5. The count is at least 1 here, so m - 1 cannot wrap.
        w.zeros(4 * (1 + (m - 1) / 3));
        out[at] = std::uint8_t(m);
        for (std::uint32_t j = 0; j < m; ++j)
            out[at + 1 + 4 * (j / 3) + (j % 3)] = content.turnEntries[j];
    }
    if (attributes) {
        const std::uint32_t a = std::uint32_t(content.attributeA.size());
        const std::uint32_t b = std::uint32_t(content.attributeB.size());
        const std::uint32_t c = std::uint32_t(content.attributeC.size());
        const std::uint32_t d = std::uint32_t(content.attributeD.size());
        // The count word: total in bits 0 to 7, D in 8 to 11, A in 12 to 15, C in 20 to 27, and B
        // split into a low nibble at 16 and a high nibble at 28. With only B filled, 18 words give
        // 0x10020012. The counts are not masked, so A and D must stay below 16, and B, C and the
        // total below 256.
        w.u32(words | (d << 8) | (a << 12) | ((b & 0xF) << 16) | (c << 20) | ((b >> 4) << 28));
        for (const auto* list :
            { &content.attributeA, &content.attributeB, &content.attributeC, &content.attributeD })
            for (std::uint32_t word : *list)
                w.u32(word);
    }
    if (content.upperReference) {
        w.u16(content.upperReference->page);
        w.u16(content.upperReference->offset);
    }
    // Segment ids form a block of their own at the end, in the same order as the links above.
    for (const RecordLink& link : content.links)
        w.u32(link.segmentId);
    return out;
}

// The returned index is what LevelLink::from and to must hold. It is not the id stored in the
// record, which write() chooses.
std::uint32_t RoadLevelWriter::addCrossing(float x, float y)
{
    LevelCrossing c;
    c.position = { x, y };
    crossings.push_back(c);
    return std::uint32_t(crossings.size() - 1);
}

std::uint32_t RoadLevelWriter::addLink(const LevelLink& link)
{
    links.push_back(link);
    return std::uint32_t(links.size() - 1);
}

void RoadLevelWriter::addRoad(std::uint32_t a, std::uint32_t b, std::uint32_t lengthMetres,
    std::uint32_t segmentId, std::uint32_t roadType, std::uint32_t directionCode)
{
    LevelLink there;
    there.from = a;
    there.to = b;
    there.lengthMetres = lengthMetres;
    there.roadType = roadType;
    there.directionCode = directionCode;
    there.segmentId = segmentId;
    // Length, road type and segment id are shared by both directions; only the ends and perhaps
    // the direction code differ.
    LevelLink back = there;
    back.from = b;
    back.to = a;
    // A one-way road is travelled the other way from its far end.
    if (directionCode == 1 || directionCode == 2)
        back.directionCode = 3 - directionCode;
    // The two links get consecutive ids, the one from a to b first. Nothing is returned, so a
    // caller that needs an id has to derive it from the size of links.
    addLink(there);
    addLink(back);
}

int linkRank(const LevelLink& link)
{
    if (link.directionCode == 1 || (link.directionCode == 0 && link.roadType != 24))
        return 0;
    if (link.directionCode == 3)
        return 2;
    return 1;
}

// Changes nothing in the writer, so it can be called again after more is added. Each link's from
// and to must index crossings, and each record must fit a page, because records are not split.
WrittenLevel RoadLevelWriter::write() const
{
    WrittenLevel out;
    const std::size_t count = crossings.size();
    out.crossings = std::uint32_t(count);
    out.where.resize(count);
    out.ids.resize(count);
    out.order.resize(count);

    // Link order per crossing, and each link's index there.
    for (std::uint32_t l = 0; l < links.size(); ++l)
        out.order[links[l].from].push_back(l);
    // The order must be final before indexOf is filled, since the records refer to links by their
    // position in it.
    if (!keepLinkOrder) {
        for (auto& order : out.order)
            std::stable_sort(order.begin(), order.end(),
                [&](std::uint32_t a, std::uint32_t b) { return linkRank(links[a]) < linkRank(links[b]); });
    }
    std::vector<std::uint32_t> indexOf(links.size());
    for (const auto& order : out.order)
        for (std::uint32_t i = 0; i < order.size(); ++i)
            indexOf[order[i]] = i;
    // Finds the position of the link back within the far crossing's record. Parallel links are
    // paired by rank: if a crossing's links go to B, C, B, the second link to B has rank 1 and is
    // matched with B's second link to this crossing. The rank counts down only on links that lead
    // back here. Without a match the result is 0.
    auto reverseOf = [&](std::uint32_t l) -> std::uint32_t {
        const LevelLink& link = links[l];
        if (link.reverseIndex)
            return *link.reverseIndex;
        std::uint32_t rank = 0;
        for (std::uint32_t other : out.order[link.from]) {
            if (other == l)
                break;
            rank += links[other].to == link.to;
        }
        for (std::uint32_t back : out.order[link.to]) {
            if (links[back].to == link.from && rank-- == 0)
                return indexOf[back];
        }
        return 0;
    };

    // Record sizes, expanded.
    std::vector<std::uint32_t> sizes(count);
    for (std::uint32_t c = 0; c < count; ++c) {
        const LevelCrossing& x = crossings[c];
        const std::uint32_t n = std::uint32_t(out.order[c].size());
        const std::uint32_t m = std::uint32_t(x.forbiddenTurns.size());
        const std::uint32_t w = std::uint32_t(
            x.attributeA.size() + x.attributeB.size() + x.attributeC.size() + x.attributeD.size());
        // Must agree byte for byte with the record writing below, because offsets are handed out
        // from these sizes. Three links and one forbidden turn make 4 + 24 + 4 + 12 = 44 bytes.
        sizes[c] = 4 + 8 * n + (m ? 4 * (1 + (m - 1) / 3) : 0) + (w ? 4 * (1 + w) : 0)
            + (x.upperReference ? 4 : 0) + 4 * n;
    }

    // The box and the split.
    FloatBox levelBox {};
    // A given box need not contain every crossing: the split only compares with midpoints, so one
    // outside still ends up in a leaf. With neither box nor crossings the box stays zero.
    if (box) {
        levelBox = *box;
    } else if (count) {
        levelBox = { crossings[0].position.x, crossings[0].position.y, crossings[0].position.x,
            crossings[0].position.y };
        for (const LevelCrossing& c : crossings) {
            levelBox.lowerX = std::min(levelBox.lowerX, c.position.x);
            levelBox.lowerY = std::min(levelBox.lowerY, c.position.y);
            levelBox.upperX = std::max(levelBox.upperX, c.position.x);
            levelBox.upperY = std::max(levelBox.upperY, c.position.y);
        }
    }
    out.box = levelBox;
    // Splits members recursively until they fit a page; the lambda receives itself as self in
    // order to recurse. Members keep their relative order, so a leaf lists its crossings by
    // ascending index.
    auto build = [&](auto& self, std::vector<std::uint32_t> members, FloatBox b, bool splitX,
                     int depth) -> std::unique_ptr<Node> {
        auto node = std::make_unique<Node>();
        std::uint64_t total = 0;
        for (std::uint32_t c : members)
            total += sizes[c];
        // The root is split even if everything would fit one page, because the index writer below
        // expects it to have two children. The depth limit ends the recursion for crossings at the
        // same position, which no midpoint can separate.
        if (depth > 0 && (total <= pageSize || members.size() <= 1 || depth >= 24)) {
            node->crossings = std::move(members);
            return node;
        }
        // A crossing exactly on the midpoint goes to the high side.
        const float m = splitX ? (b.lowerX + b.upperX) * 0.5F : (b.lowerY + b.upperY) * 0.5F;
        std::vector<std::uint32_t> low, high;
        for (std::uint32_t c : members)
            ((splitX ? crossings[c].position.x : crossings[c].position.y) < m ? low : high).push_back(c);
        // The children get exact halves rather than boxes tightened around their members, so the
        // midpoints can be recomputed from the level box alone; the index stores no coordinates.
        FloatBox lowBox = b, highBox = b;
        if (splitX) {
            lowBox.upperX = m;
            highBox.lowerX = m;
        } else {
            lowBox.upperY = m;
            highBox.lowerY = m;
        }
        node->left = self(self, std::move(low), lowBox, !splitX, depth + 1);
        node->right = self(self, std::move(high), highBox, !splitX, depth + 1);
        return node;
    };
    std::vector<std::uint32_t> all(count);
    for (std::uint32_t c = 0; c < count; ++c)
        all[c] = c;
    const std::unique_ptr<Node> root = build(build, std::move(all), levelBox, true, 0);

    // Layout: leaves left first, each from a fresh page.
    std::uint32_t pages = 0;
    std::vector<std::uint32_t> layout; // crossings in file order
    std::vector<std::uint32_t> pageEnds; // per page, where its records end
    auto place = [&](auto& self, Node& node) -> void {
        if (!node.isLeaf()) {
            self(self, *node.left);
            self(self, *node.right);
            return;
        }
        // The first page of the leaf, and the only one the index names; a leaf too large for one
        // page runs on into the pages after it. An empty leaf still takes a page.
        node.page = std::uint16_t(pages);
        pageEnds.push_back(0);
        ++pages;
        for (std::uint32_t c : node.crossings) {
            // A record does not straddle pages. With 4080 of 4096 bytes used, a 44-byte record
            // would end at 4124, so it starts a new page at offset 0.
            if (pageEnds.back() + sizes[c] > pageSize) {
                pageEnds.push_back(0);
                ++pages;
            }
            out.where[c] = { std::uint16_t(pages - 1), std::uint16_t(pageEnds.back()) };
            pageEnds.back() += sizes[c];
            layout.push_back(c);
        }
    };
    place(place, *root);
    // Given ids are ignored when packing, because a packed record after the first on its page
    // stores no id; ids therefore have to count up in file order.
    for (std::uint32_t i = 0; i < layout.size(); ++i)
        out.ids[layout[i]] = crossings[layout[i]].id && !packed ? *crossings[layout[i]].id : i;
    out.last = { std::uint16_t(pages ? pages - 1 : 0), std::uint16_t(pages ? pageEnds.back() : 0) };

    // Expanded records.
    std::vector<std::uint8_t>& level = out.level;
    // The zero fill matters: padding bytes in the turn block and unused page ends are not written
    // later.
    level.assign(std::uint64_t(pages) * pageSize, 0);
    std::vector<bool> relative(count, false);
    for (std::uint32_t c : layout) {
        const LevelCrossing& x = crossings[c];
        const auto& order = out.order[c];
        const std::uint32_t n = std::uint32_t(order.size());
        const std::uint64_t start = std::uint64_t(out.where[c].page) * pageSize + out.where[c].offset;
        // Relative links are chosen per record, so one distant target keeps all its links
        // absolute. Distances run from the start of this record in expanded addresses and must fit
        // a signed 16-bit value. With 4096-byte pages, a target nine pages on at the same offset
        // is 36864 away and does not fit.
        if (packed) {
            bool fits = true;
            for (std::uint32_t l : order) {
                const std::int64_t target
                    = std::int64_t(out.where[links[l].to].page) * pageSize + out.where[links[l].to].offset;
                const std::int64_t r = target - std::int64_t(start);
                fits = fits && r >= -32768 && r <= 32767;
            }
            relative[c] = fits;
        }
        const std::uint32_t w = std::uint32_t(
            x.attributeA.size() + x.attributeB.size() + x.attributeC.size() + x.attributeD.size());
        // Same layout as in encodeRecord, plus bit 28 for relative links. The count is not masked,
        // so a crossing must have at most 15 links to keep that bit clear.
        std::uint32_t header = (out.ids[c] & 0xFFFFFF) | (n << 24);
        header |= relative[c] ? 1U << 28 : 0;
        header |= x.forbiddenTurns.empty() ? 0 : 1U << 29;
        header |= x.upperReference ? 1U << 30 : 0;
        header |= w ? 1U << 31 : 0;
        putU32(level, start, header);
        std::uint64_t at = start + 4;
        for (std::uint32_t l : order) {
            const LevelLink& link = links[l];
            putU16(level, at, out.where[link.to].page);
            putU16(level, at + 2, out.where[link.to].offset);
            // Lengths are stored in steps of 5 metres, rounded down, in 15 bits: 1234 metres
            // become 246.
            putU16(level, at + 4, std::uint16_t((link.lengthMetres / 5) & 0x7FFF));
            // From the low end: direction (2 bits), bit2, reverse index (4), road type (5),
            // extraFlag, extraCode (3). Direction 1, reverse index 2 and road type 3 give 1 + 16 +
            // 384 = 0x191.
            const std::uint32_t wordB = (link.directionCode & 3) | (link.bit2 ? 4 : 0)
                | ((reverseOf(l) & 0xF) << 3) | ((link.roadType & 0x1F) << 7) | (link.extraFlag ? 0x1000 : 0)
                | ((link.extraCode & 7) << 13);
            putU16(level, at + 6, std::uint16_t(wordB));
            at += 8;
        }
        if (!x.forbiddenTurns.empty()) {
            const std::uint32_t m = std::uint32_t(x.forbiddenTurns.size());
            level[at] = std::uint8_t(m);
            for (std::uint32_t j = 0; j < m; ++j) {
                const auto [entry, exit] = x.forbiddenTurns[j];
                // Link ids are turned into positions within this record: entry position 1 and exit
                // position 2 give 0x21.
                level[at + 1 + 4 * (j / 3) + (j % 3)] = std::uint8_t(indexOf[entry] | (indexOf[exit] << 4));
            }
            at += 4 * (1 + (m - 1) / 3);
        }
        if (w) {
            const std::uint32_t a = std::uint32_t(x.attributeA.size());
            const std::uint32_t b = std::uint32_t(x.attributeB.size());
            const std::uint32_t cc = std::uint32_t(x.attributeC.size());
            const std::uint32_t d = std::uint32_t(x.attributeD.size());
            putU32(level, at, w | (d << 8) | (a << 12) | ((b & 0xF) << 16) | (cc << 20) | ((b >> 4) << 28));
            at += 4;
            for (const auto* list : { &x.attributeA, &x.attributeB, &x.attributeC, &x.attributeD })
                for (std::uint32_t word : *list) {
                    putU32(level, at, word);
                    at += 4;
                }
        }
        if (x.upperReference) {
            putU16(level, at, x.upperReference->page);
            putU16(level, at + 2, x.upperReference->offset);
            at += 4;
        }
        for (std::uint32_t l : order) {
            putU32(level, at, links[l].segmentId);
            at += 4;
        }
    }
    // A terminator follows the last record of a page if four bytes are left. Its top byte is zero,
    // so read as a header it has no links and no flags.
    for (std::uint32_t p = 0; p < pages; ++p) {
        const std::uint64_t end = std::uint64_t(p) * pageSize + pageEnds[p];
        if (pageEnds[p] + 4 <= pageSize)
            putU32(level, end, 0x00CDCDCD);
    }

    // Packed pages: one-byte headers after the first record, relative links.
    if (packed) {
        // Packs into a second buffer because the expanded bytes are still being read. Each page
        // keeps its base address and only the records within it move closer together.
        std::vector<std::uint8_t> packedLevel(level.size(), 0);
        std::uint32_t index = 0;
        for (std::uint32_t p = 0; p < pages; ++p) {
            const std::uint64_t base = std::uint64_t(p) * pageSize;
            std::uint64_t in = base;
            std::uint64_t outAt = base;
            bool first = true;
            // The layout ascends by page, so one running index serves all pages, and an empty page
            // consumes nothing.
            while (index < layout.size() && out.where[layout[index]].page == p) {
                const std::uint32_t c = layout[index++];
                const std::uint32_t n = std::uint32_t(out.order[c].size());
                if (first) {
                    std::memcpy(&packedLevel[outAt], &level[in], 4);
                    outAt += 4;
                } else {
                    // Only the top byte of the header is kept, with the link count and flags; the
                    // id is dropped.
                    packedLevel[outAt++] = level[in + 3];
                }
                std::uint64_t src = in + 4;
                for (std::uint32_t i = 0; i < n; ++i, src += 8) {
                    if (relative[c]) {
                        // Both ends of the distance are expanded addresses, so it is measured from
                        // in and not from outAt. The range was checked when the record was marked
                        // relative, so the cast loses nothing.
                        const std::int64_t target = std::int64_t(byteio::loadU16(&level[src])) * pageSize
                            + byteio::loadU16(&level[src + 2]);
                        putU16(packedLevel, outAt, std::uint16_t(std::int16_t(target - std::int64_t(in))));
                        std::memcpy(&packedLevel[outAt + 2], &level[src + 4], 4);
                        outAt += 6;
                    } else {
                        std::memcpy(&packedLevel[outAt], &level[src], 8);
                        outAt += 8;
                    }
                }
                // Turns, attributes, the upper reference and segment ids are copied unchanged; src
                // already points past the links.
                const std::uint64_t rest = sizes[c] - 4 - 8 * std::uint64_t(n);
                std::memcpy(&packedLevel[outAt], &level[src], rest);
                outAt += rest;
                in += sizes[c];
                first = false;
            }
            // The flags byte of a terminator (zero) is already there.
        }
        out.level = std::move(packedLevel);
    }

    // Index: preorder, 65535 for an inner node.
    auto emit = [&](auto& self, const Node& node) -> void {
        // Entries are 16-bit, low byte first. A root with a leaf on page 0 and an inner node over
        // leaves on pages 1 and 2 gives 65535, 0, 65535, 1, 2. A leaf must not start on page
        // 65535, which would read as an inner node.
        for (const Node* child : { node.left.get(), node.right.get() }) {
            if (child->isLeaf()) {
                out.index.push_back(std::uint8_t(child->page));
                out.index.push_back(std::uint8_t(child->page >> 8));
            } else {
                out.index.push_back(0xFF);
                out.index.push_back(0xFF);
                self(self, *child);
            }
        }
    };
    out.index = { 0xFF, 0xFF };
    emit(emit, *root);

    // Positions.
    if (positionsLayout == PositionsLayout::AtRecord) {
        // Each position sits at the same address as its expanded record. A record with one link
        // already has 16 bytes, so the two floats stay within its span.
        out.positions.assign(std::uint64_t(pages) * pageSize, 0);
        for (std::uint32_t c = 0; c < count; ++c) {
            const std::uint64_t at = std::uint64_t(out.where[c].page) * pageSize + out.where[c].offset;
            putU32(out.positions, at, std::bit_cast<std::uint32_t>(crossings[c].position.x));
            putU32(out.positions, at + 4, std::bit_cast<std::uint32_t>(crossings[c].position.y));
        }
    } else {
        // Entries of 12 bytes do not cross pages. A 4096-byte page holds 341, so id 341 starts
        // page 1 at address 4096 and the last 4 bytes of page 0 stay unused.
        const std::uint32_t perPage = pageSize / 12;
        auto address = [&](std::uint32_t id) {
            return std::uint64_t(id / perPage) * pageSize + std::uint64_t(id % perPage) * 12;
        };
        out.positions.assign(address(std::uint32_t(count)), 0);
        for (std::uint32_t c = 0; c < count; ++c) {
            const std::uint64_t at = address(out.ids[c]);
            // The file is sized for ids 0 to count - 1. A larger id given by the caller has no
            // room and is left out.
            if (at + 12 > out.positions.size())
                continue;
            putU32(out.positions, at, std::bit_cast<std::uint32_t>(crossings[c].position.x));
            putU32(out.positions, at + 4, std::bit_cast<std::uint32_t>(crossings[c].position.y));
            putU32(out.positions, at + 8, crossings[c].positionsWord);
        }
    }
    return out;
}

} // namespace testsupport
