/*
 * Builds the index file bottom-up in one buffer: a header page, then the leaves in element order,
 * then inner levels until a single root is left. Each finished page passes its box and page number
 * to the level above, which stores them as an entry. Pages are numbered in the order they are
 * appended, so a page number is also its place in the file. The header is filled last, when the
 * root and the page count are known.
 */
#include "testsupport/mapdata/ridwriter.h"

#include "foundation/byteio.h"
#include "mapdata/storage/ridindex.h"
#include "testsupport/mapdata/fsrwriter.h"

namespace testsupport {

namespace {

struct Entry {
    IntBox box;
    std::uint32_t page;
};

} // namespace

std::uint32_t RidWriter::leafCount() const
{
    const std::uint32_t n = elementCount();
    // An empty index still gets one leaf, so the levels above have something to point to.
    return n == 0 ? 1 : (n + kLeafSize - 1) / kLeafSize;
}

std::vector<std::uint32_t> RidWriter::ids() const
{
    std::vector<std::uint32_t> result;
    const std::uint32_t shift = m_version > 2 ? 7 : 12;
    // Leaf pages start at 1 because page 0 is the header; this must follow the page numbers that
    // bytes() gives the leaves.
    for (std::uint32_t i = 0; i < elementCount(); ++i)
        result.push_back((1 + i / kLeafSize) << shift | (i % kLeafSize));
    return result;
}

std::vector<std::uint8_t> RidWriter::bytes() const
{
    // A fan-out below 2 would not shrink a level, so the loop over the inner levels would not end.
    if (m_version > rid::kMaxVersion || m_fanOut < 2 || m_fanOut > rid::kMaxInnerEntries)
        return {};
    std::vector<std::uint8_t> out(rid::kPageSize, 0);
    byteio::ByteWriter w(out);

    // Leaves.
    std::vector<Entry> level;
    const std::uint32_t leaves = leafCount();
    for (std::uint32_t l = 0; l < leaves; ++l) {
        const std::size_t at = out.size();
        out.resize(at + rid::kPageSize, 0);
        out[at] = rid::kLeafKind;
        const std::uint32_t first = l * kLeafSize;
        // The last leaf takes the remainder, and with no elements the count is 0.
        const std::uint32_t count
            = std::min<std::uint32_t>(kLeafSize, elementCount() - std::min(first, elementCount()));
        w.putU16(at + 4, std::uint16_t(count));
        IntBox box {};
        for (std::uint32_t s = 0; s < count; ++s) {
            const RidElement& e = m_elements[first + s];
            const std::size_t r = at + rid::kEntriesOffset + s * rid::kLeafRecordSize;
            w.putU32(r, e.attributes);
            w.putU32(r + 4, e.dataOffset);
            w.putU16(r + 8, e.group);
            out[r + 10] = e.priority;
            out[r + 11] = std::uint8_t(e.type);
            w.putU32(r + 12, e.nameOffset);
            // Starts from the first element's box; uniting with the initial box would pull its
            // corner into the result.
            if (s == 0)
                box = e.box;
            else
                box.unite(e.box);
        }
        level.push_back({ box, l + 1 });
    }

    // Inner levels up to a single root.
    std::uint32_t page = leaves + 1;
    // The body runs at least once, so even a single leaf gets an inner page above it as root.
    do {
        std::vector<Entry> upper;
        for (std::size_t i = 0; i < level.size(); i += m_fanOut) {
            const std::size_t at = out.size();
            out.resize(at + rid::kPageSize, 0);
            out[at] = 'N';
            // The last node of a level may be short: 205 leaves at fan-out 102 give nodes of 102,
            // 102 and 1 entries.
            const std::size_t n = std::min<std::size_t>(m_fanOut, level.size() - i);
            w.putU16(at + 4, std::uint16_t(n));
            IntBox box = level[i].box;
            for (std::size_t k = 0; k < n; ++k) {
                const Entry& e = level[i + k];
                const std::size_t r = at + rid::kEntriesOffset + k * rid::kInnerEntrySize;
                w.putU32(r, std::uint32_t(e.box.lowerX));
                w.putU32(r + 4, std::uint32_t(e.box.lowerY));
                w.putU32(r + 8, std::uint32_t(e.box.upperX));
                w.putU32(r + 12, std::uint32_t(e.box.upperY));
                w.putU32(r + 16, e.page);
                box.unite(e.box);
            }
            // Must count in step with the appended pages: after 205 leaves the three nodes are
            // pages 206 to 208 and the root is 209.
            upper.push_back({ box, page++ });
        }
        level = std::move(upper);
    } while (level.size() > 1);

    const std::uint32_t root = level[0].page;
    const std::uint32_t pages = std::uint32_t(out.size() / rid::kPageSize);
    out[0] = 'R';
    out[1] = 'I';
    out[2] = 'D';
    out[3] = 'L';
    w.putU32(rid::kVersionOffset, m_version);
    w.putU32(rid::kPageSizeOffset, rid::kPageSize);
    // Page numbers are stored as two 16-bit halves: root 70000 becomes low 4464 and high 1.
    w.putU16(rid::kRootLowOffset, std::uint16_t(root));
    w.putU16(rid::kRootHighOffset, std::uint16_t(root >> 16));
    w.putU16(rid::kPageCountLowOffset, std::uint16_t(pages));
    w.putU16(rid::kPageCountHighOffset, std::uint16_t(pages >> 16));
    w.putU32(rid::kCoordinateModeOffset, m_coordinateMode);
    w.putU32(rid::kDatasetFlagOffset, m_datasetFlag);
    w.putU32(rid::kSearchLevelOffset, m_searchLevel);
    return out;
}

bool RidWriter::write(const std::string& hostPath) const
{
    const std::vector<std::uint8_t> image = bytes();
    // An empty image means the settings were refused, and then no file is created.
    return !image.empty() && writeHostFile(hostPath, image);
}

} // namespace testsupport
