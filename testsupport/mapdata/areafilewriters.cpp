/*
 * Builds the binary images of the area files in memory from records added one by one, then writes
 * them to host files. Tree records refer to each other by index, so layout() first fixes the
 * offset of each record and bytes() then replaces the indices by those offsets while it writes.
 * House-number records are placed by their number instead, and the last two writers simply append
 * words in call order.
 */
#include "testsupport/mapdata/areafilewriters.h"

#include "foundation/byteio.h"
#include "mapdata/storage/housenumberindex.h"
#include "testsupport/mapdata/fsrwriter.h"

#include <bit>

namespace testsupport {

namespace {

// Length, level, parent, element id and the four box floats make 2 + 4 + 4 + 4 + 16 = 30 bytes;
// the name tree's link adds 4. The sum must match what AreaTreeWriter::bytes() writes.
std::uint32_t fixedBytes(AreaTreeKind kind) { return kind == AreaTreeKind::Name ? 34 : 30; }

std::uint32_t recordBytes(AreaTreeKind kind, const AreaTreeWriter::Record& r)
{
    return fixedBytes(kind) + std::uint32_t(r.name.size()) + 1 + 4 * std::uint32_t(r.children.size());
}

void padToPages(std::vector<std::uint8_t>& bytes, std::uint32_t pageSize)
{
    // Rounds up to whole pages: with 8192-byte pages, 8193 bytes grow to 16384, while 0 and 8192
    // stay as they are.
    bytes.resize((bytes.size() + pageSize - 1) / pageSize * pageSize, 0);
}

} // namespace

std::size_t AreaTreeWriter::add(AreaTreeKind kind, const Record& record)
{
    std::vector<Record>& list = kind == AreaTreeKind::Name ? m_name : m_entity;
    list.push_back(record);
    return list.size() - 1;
}

std::vector<std::uint32_t> AreaTreeWriter::layout(AreaTreeKind kind) const
{
    std::vector<std::uint32_t> offsets;
    std::uint32_t at = 0;
    for (const Record& r : records(kind)) {
        const std::uint32_t length = recordBytes(kind, r);
        // A record that fits a page is not split over two: at offset 8100 one of 92 bytes still
        // fits, one of 93 moves to 8192.
        if (at % kAreaPageSize + length > kAreaPageSize)
            at = (at / kAreaPageSize + 1) * kAreaPageSize;
        offsets.push_back(at);
        at += length;
    }
    return offsets;
}

std::uint32_t AreaTreeWriter::offsetOf(AreaTreeKind kind, std::size_t i) const
{
    // The whole tree is laid out on each call, as a record's place depends on the lengths of those
    // before it.
    const std::vector<std::uint32_t> offsets = layout(kind);
    return i < offsets.size() ? offsets[i] : kNoParent;
}

std::uint32_t AreaTreeWriter::cookieOf(AreaTreeKind kind, std::size_t i) const
{
    return offsetOf(kind, i) * 2 + (kind == AreaTreeKind::Name ? 1 : 0);
}

std::vector<std::uint8_t> AreaTreeWriter::bytes(AreaTreeKind kind) const
{
    const std::vector<Record>& list = records(kind);
    const std::vector<std::uint32_t> offsets = layout(kind);
    const std::vector<std::uint32_t> entityOffsets = layout(AreaTreeKind::Entity);
    // A bad index only clears `ok`; the loop runs on and the whole image is dropped at the end.
    const auto resolve = [](const std::vector<std::uint32_t>& table, std::int32_t index, std::uint32_t none,
                             bool& ok) -> std::uint32_t {
        if (index == kNone)
            return none;
        if (index < 0 || std::size_t(index) >= table.size()) {
            ok = false;
            return none;
        }
        return table[std::size_t(index)];
    };

    std::vector<std::uint8_t> out;
    byteio::ByteWriter writer(out);
    bool ok = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Record& r = list[i];
        const std::uint32_t length = recordBytes(kind, r);
        // This limit also keeps the length within its 16-bit field.
        if (length > kAreaPageSize)
            return {};
        // Fills the gap up to a page start with zeros. The offsets rest on recordBytes(), so if
        // that fell out of step with the writes below, this resize would cut or shift records.
        out.resize(offsets[i], 0);
        writer.u16(std::uint16_t(length));
        writer.u32(r.level);
        writer.u32(resolve(offsets, r.parent, kNoParent, ok));
        if (kind == AreaTreeKind::Name)
            writer.u32(resolve(entityOffsets, r.link, 0, ok));
        writer.u32(r.elementId);
        for (float v : { r.box.lowerX, r.box.lowerY, r.box.upperX, r.box.upperY })
            writer.u32(std::bit_cast<std::uint32_t>(v));
        writer.bytes(r.name.data(), r.name.size());
        writer.u8(0);
        for (std::int32_t child : r.children)
            writer.u32(resolve(offsets, child, kNoParent, ok));
    }
    if (!ok)
        return {};
    padToPages(out, kAreaPageSize);
    return out;
}

bool AreaTreeWriter::write(AreaTreeKind kind, const std::string& hostPath) const
{
    return writeHostFile(hostPath, bytes(kind));
}

bool HouseNumberIndexWriter::add(
    std::uint32_t elementId, unsigned file, std::uint8_t nibbles, const std::array<std::uint32_t, 4>& values)
{
    std::uint32_t number = 0;
    if (file < 1 || file > 3 || !HouseNumberIndex::recordNumber(elementId, number))
        return false;
    // The file number is also the number of bytes per value: file 1 takes values up to 255, file 2
    // up to 65535.
    const std::uint64_t limit = std::uint64_t(1) << (8 * file);
    for (std::uint32_t v : values)
        if (v >= limit)
            return false;
    m_entries[file - 1].push_back({ number, nibbles, values });
    return true;
}

std::vector<std::uint8_t> HouseNumberIndexWriter::bytes(unsigned file) const
{
    if (file < 1 || file > 3 || m_entries[file - 1].empty())
        return {};
    const std::uint32_t size = 1 + 4 * file;
    std::vector<std::uint8_t> out;
    for (const Entry& e : m_entries[file - 1]) {
        // Records are 5, 9 or 13 bytes long and lie at number × size. In file 2, number 3 starts
        // at 27 and its second value at 30, low byte first. A later entry with the same number
        // overwrites the earlier one.
        const std::size_t at = std::size_t(e.number) * size;
        if (out.size() < at + size)
            out.resize(at + size, 0);
        out[at] = e.nibbles;
        for (std::size_t v = 0; v < 4; ++v)
            for (unsigned b = 0; b < file; ++b)
                out[at + 1 + v * file + b] = std::uint8_t(e.values[v] >> (8 * b));
    }
    padToPages(out, HouseNumberIndex::kPageSize);
    return out;
}

bool HouseNumberIndexWriter::write(unsigned file, const std::string& hostPath) const
{
    return writeHostFile(hostPath, bytes(file));
}

void AreaIdWriter::add(std::uint32_t first, std::uint32_t second, std::uint32_t kind)
{
    byteio::ByteWriter writer(m_bytes);
    writer.u32(first);
    writer.u32(second);
    writer.u32(kind);
}

bool AreaIdWriter::write(const std::string& hostPath) const { return writeHostFile(hostPath, m_bytes); }

void PointListWriter::add(std::uint32_t key, const std::vector<std::uint32_t>& values)
{
    byteio::ByteWriter writer(m_bytes);
    writer.u32(key);
    // With the count in front, a key with three values takes 4 + 4 + 12 = 20 bytes.
    writer.u32(std::uint32_t(values.size()));
    for (std::uint32_t v : values)
        writer.u32(v);
}

bool PointListWriter::write(const std::string& hostPath) const { return writeHostFile(hostPath, m_bytes); }

} // namespace testsupport
