/*
 * Decodes a compound file held in memory and checks its structure on the way. The order inside
 * parse is fixed: the header leads to the FAT sectors, the FAT makes the directory chain readable,
 * and the directory's root entry locates the mini stream. readChain works on the tables loaded
 * before it, for both sector sizes. After a successful parse, stream answers from those tables and
 * from the copy of the bytes the object keeps.
 */
#include "testsupport/platform/compoundfilereader.h"

#include "platform/files/byteio.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testsupport {

namespace {

constexpr std::uint32_t kEnd = 0xFFFFFFFEU;
constexpr std::uint32_t kNone = 0xFFFFFFFFU;
constexpr std::size_t kSector = 512;

char16_t fold(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

// Orders names by length first and only then by folded code units, so "b" comes before "AA". Equal
// names are less in neither direction, which is how the tree check refuses duplicates and stream
// finds a match.
bool less(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
        return a.size() < b.size();
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (fold(a[i]) != fold(b[i]))
            return fold(a[i]) < fold(b[i]);
    }
    return false;
}

} // namespace

bool CompoundFileReader::parseFile(const std::string& hostPath)
{
    std::ifstream in(hostPath, std::ios::binary);
    if (!in)
        return false;
    // The extra parentheses around the first iterator keep this from being read as a function
    // declaration.
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return parse(bytes);
}

// Follows a chain for exactly `size` bytes. For 1000 bytes in 512-byte sectors it takes 512, then
// 488, and the table entry after the second sector must be kEnd, so a chain that runs on is
// refused too. A size of zero gives an empty result without looking at `start`.
std::optional<std::vector<std::uint8_t>> CompoundFileReader::readChain(
    std::uint32_t start, std::uint64_t size, bool mini) const
{
    const std::vector<std::uint32_t>& fat = mini ? m_miniFat : m_fat;
    const std::size_t unit = mini ? 64 : kSector;
    const std::vector<std::uint8_t>& source = mini ? m_miniStream : m_bytes;
    std::vector<std::uint8_t> out;
    std::uint32_t sector = start;
    std::size_t steps = 0;
    while (out.size() < size) {
        // A chain cannot hold more sectors than its table has entries, so the step count stops a
        // loop. The range check also catches kEnd met too early.
        if (sector >= fat.size() || ++steps > fat.size())
            return std::nullopt;
        // The header fills the first 512 bytes, so sector 2 begins at 1536; the mini stream has no
        // header, so mini sector 2 begins at 128.
        std::size_t offset = mini ? sector * unit : (std::size_t(sector) + 1) * unit;
        byteio::ByteReader r(source.data(), source.size());
        r.seek(offset);
        std::size_t take = std::min<std::uint64_t>(unit, size - out.size());
        std::size_t at = out.size();
        out.resize(at + take);
        if (!r.bytes(out.data() + at, take))
            return std::nullopt;
        sector = fat[sector];
    }
    if (size > 0 && sector != kEnd)
        return std::nullopt;
    return out;
}

bool CompoundFileReader::parse(const std::vector<std::uint8_t>& bytes)
{
    *this = CompoundFileReader {};
    m_bytes = bytes;
    byteio::ByteReader h(bytes.data(), bytes.size());
    static const std::uint8_t signature[8] = { 0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1 };
    std::uint8_t sig[8] = {};
    h.bytes(sig, 8);
    h.skip(16);
    h.u16(); // minor version
    std::uint16_t major = h.u16();
    std::uint16_t order = h.u16();
    std::uint16_t shift = h.u16();
    std::uint16_t miniShift = h.u16();
    h.skip(6);
    h.u32();
    m_fatSectors = h.u32();
    std::uint32_t dirStart = h.u32();
    h.u32();
    std::uint32_t cutoff = h.u32();
    std::uint32_t miniFatStart = h.u32();
    std::uint32_t miniFatSectors = h.u32();
    std::uint32_t difatStart = h.u32();
    m_difatSectors = h.u32();
    std::vector<std::uint32_t> fatList;
    for (int i = 0; i < 109; ++i) {
        std::uint32_t s = h.u32();
        if (std::uint32_t(i) < m_fatSectors)
            fatList.push_back(s);
    }
    if (!h.ok() || std::memcmp(sig, signature, 8) != 0 || major != 3 || order != 0xFFFE || shift != 9
        || miniShift != 6 || cutoff != 4096)
        return false;
    // The fields read so far make up exactly 512 bytes, so after a complete header the subtraction
    // cannot wrap.
    std::size_t sectorCount = bytes.size() / kSector - 1;
    if (m_fatSectors > sectorCount)
        return false;
    // Each DIFAT sector is a sector of the file, visited once: a count beyond the
    // file or a chain that comes back to a sector is refused before it is walked.
    if (m_difatSectors > sectorCount)
        return false;
    std::vector<bool> difatSeen(sectorCount, false);
    std::uint32_t difat = difatStart;
    for (std::uint32_t d = 0; d < m_difatSectors; ++d) {
        if (difat >= sectorCount || difatSeen[difat])
            return false;
        difatSeen[difat] = true;
        byteio::ByteReader r(bytes.data(), bytes.size());
        r.seek((std::size_t(difat) + 1) * kSector);
        // A DIFAT sector holds 127 FAT sector numbers, then the link to the next one. For 300 FAT
        // sectors the header gives 109, the first DIFAT sector 127 and the second the last 64; its
        // other slots are still read to reach the link.
        for (int k = 0; k < 127; ++k) {
            std::uint32_t s = r.u32();
            if (fatList.size() < m_fatSectors)
                fatList.push_back(s);
        }
        difat = r.u32();
        if (!r.ok())
            return false;
    }
    if (fatList.size() != m_fatSectors || (m_difatSectors && difat != kEnd))
        return false;
    for (std::uint32_t s : fatList) {
        if (s >= sectorCount)
            return false;
        byteio::ByteReader r(bytes.data(), bytes.size());
        r.seek((std::size_t(s) + 1) * kSector);
        for (int k = 0; k < 128; ++k)
            m_fat.push_back(r.u32());
        if (!r.ok())
            return false;
    }
    // The directory chain, its length unknown: follow it to its end.
    std::vector<std::uint8_t> dir;
    for (std::uint32_t s = dirStart, steps = 0; s != kEnd; s = m_fat[s]) {
        // The FAT grows by 128 entries at a time and can describe more sectors than the file has,
        // so both limits are needed: one for the lookup in m_fat, the other for the copy from
        // bytes.
        if (s >= m_fat.size() || s >= sectorCount || ++steps > m_fat.size())
            return false;
        dir.insert(dir.end(), bytes.begin() + (std::size_t(s) + 1) * kSector,
            bytes.begin() + (std::size_t(s) + 2) * kSector);
    }
    byteio::ByteReader d(dir.data(), dir.size());
    while (d.remaining() >= 128) {
        Entry e;
        std::uint16_t units[32];
        for (auto& u : units)
            u = d.u16();
        std::uint16_t nameBytes = d.u16();
        if (nameBytes > 64 || nameBytes % 2)
            return false;
        // The byte count includes the terminator, which is dropped: 22 bytes are 11 units, of
        // which 10 are kept.
        for (int i = 0; i + 1 < nameBytes / 2; ++i)
            e.name.push_back(char16_t(units[i]));
        e.type = d.u8();
        e.color = d.u8();
        e.left = d.u32();
        e.right = d.u32();
        e.child = d.u32();
        d.skip(16 + 4 + 16);
        e.start = d.u32();
        e.size = d.u64();
        // Records of every type are kept, because the links are indexes into this list.
        m_entries.push_back(e);
    }
    if (m_entries.empty() || m_entries[0].type != 5)
        return false;
    for (const Entry& e : m_entries) {
        for (std::uint32_t link : { e.left, e.right, e.child }) {
            if (link != kNone && link >= m_entries.size())
                return false;
        }
    }
    // Mini FAT and mini stream.
    if (miniFatSectors) {
        auto miniFat = readChain(miniFatStart, std::uint64_t(miniFatSectors) * kSector, false);
        if (!miniFat)
            return false;
        byteio::ByteReader r(miniFat->data(), miniFat->size());
        while (r.remaining() >= 4)
            m_miniFat.push_back(r.u32());
    }
    auto mini = readChain(m_entries[0].start, m_entries[0].size, false);
    if (!mini)
        return false;
    m_miniStream = *mini;
    // The root's children form a search tree in sibling order.
    std::vector<std::uint32_t> stack;
    std::size_t visited = 0;
    struct Bound {
        std::uint32_t id;
        const std::u16string* lo;
        const std::u16string* hi;
    };
    // Each pending node carries the names it must lie strictly between, null leaving that side
    // open. A left child takes its parent's name as the high bound, a right child as the low one,
    // and the other bound is inherited. The pointers stay valid because m_entries no longer grows.
    std::vector<Bound> work;
    if (m_entries[0].child != kNone)
        work.push_back({ m_entries[0].child, nullptr, nullptr });
    while (!work.empty()) {
        Bound b = work.back();
        work.pop_back();
        if (++visited > m_entries.size())
            return false;
        const Entry& e = m_entries[b.id];
        if ((b.lo && !less(*b.lo, e.name)) || (b.hi && !less(e.name, *b.hi)))
            return false;
        if (e.left != kNone)
            work.push_back({ e.left, b.lo, &e.name });
        if (e.right != kNone)
            work.push_back({ e.right, &e.name, b.hi });
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> CompoundFileReader::stream(const std::u16string& name) const
{
    for (std::size_t i = 1; i < m_entries.size(); ++i) {
        const Entry& e = m_entries[i];
        // The size decides where the data lies: 4095 bytes are read through the mini FAT, 4096
        // through the FAT.
        if (e.type == 2 && !less(e.name, name) && !less(name, e.name))
            return e.size == 0 ? std::vector<std::uint8_t> {} : readChain(e.start, e.size, e.size < 4096);
    }
    return std::nullopt;
}

} // namespace testsupport
