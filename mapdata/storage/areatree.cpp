/*
 * Reads area records from paged tree files and climbs their parent offsets to find the area of a
 * wanted level. AreaRecord::read checks and decodes a single record, and the walks are built on
 * it. A name tree searches its own records first and then crosses to the entity tree through
 * m_link. Results are cookies whose lowest bit tells the two trees apart.
 */
#include "mapdata/storage/areatree.h"

#include "foundation/byteio.h"
#include "mapdata/storage/mapfileopen.h"

#include <bit>
#include <cstring>

namespace {

// Bytes before the name.
std::uint32_t fixedBytes(AreaTreeKind kind) { return kind == AreaTreeKind::Name ? 34 : 30; }

// The cookie of an entity record; the root's offset reads as "no area".
std::uint32_t entityCookie(std::uint32_t offset) { return offset == 0 ? kRootArea : offset * 2; }

} // namespace

// An index out of range gives kNoParent, so a bad index reads like a missing record.
std::uint32_t AreaRecord::child(std::uint32_t i) const
{
    if (i >= m_childCount)
        return kNoParent;
    byteio::ByteReader reader(m_children, std::size_t(m_childCount) * 4);
    reader.seek(std::size_t(i) * 4);
    return reader.u32();
}

// m_record is set last, after every check has passed. A refused record may already carry a level
// or a parent, so callers must ask exists() before using the fields.
AreaRecord AreaRecord::read(const CachedFileHandle& file, AreaTreeKind kind, std::uint32_t offset)
{
    AreaRecord r;
    if (!file)
        return r;
    r.m_offset = offset;
    const bool none = offset == kNoParent;
    // Offset 8200 lies on page 1 at byte 8. kNoParent is sent to page 0 only to place the cursor,
    // and no record is read there.
    const std::uint32_t page = none ? 0 : offset / kAreaPageSize;
    const std::uint32_t at = none ? 0 : offset % kAreaPageSize;
    r.m_page = PageCursor(file, page);
    if (none || !r.m_page.data())
        return r;

    // The record must lie inside the bytes this page holds.
    const std::uint32_t valid = std::min(r.m_page.validBytes(), kAreaPageSize);
    if (at >= valid)
        return r;
    const std::uint8_t* start = r.m_page.data() + at;
    byteio::ByteReader head(start, valid - at);
    const std::uint32_t length = head.u16();
    const std::uint32_t fixed = fixedBytes(kind);
    // The length must exceed the fixed part by at least one byte, the name's NUL, and may not run
    // past the page's valid bytes.
    if (!head.ok() || length <= fixed || length > valid - at)
        return r;

    // This reader is bounded by the record's own length, and the seek steps over the two length
    // bytes already read.
    byteio::ByteReader reader(start, length);
    reader.seek(2);
    r.m_level = reader.u32();
    r.m_parent = reader.u32();
    if (kind == AreaTreeKind::Name)
        r.m_link = reader.u32();
    r.m_elementId = reader.u32();
    r.m_box.lowerX = std::bit_cast<float>(reader.u32());
    r.m_box.lowerY = std::bit_cast<float>(reader.u32());
    r.m_box.upperX = std::bit_cast<float>(reader.u32());
    r.m_box.upperY = std::bit_cast<float>(reader.u32());
    const char* name = reinterpret_cast<const char*>(start + fixed);
    // The search stops at the record's end, so a name without a NUL cannot run into the next
    // record.
    const void* nul = std::memchr(name, 0, length - fixed);
    if (!reader.ok() || !nul)
        return r;
    const std::uint32_t nameLength = std::uint32_t(static_cast<const char*>(nul) - name);
    r.m_name = std::string_view(name, nameLength);
    const std::uint32_t childStart = fixed + nameLength + 1;
    r.m_children = start + childStart;
    // An entity record of 44 bytes with a four-letter name has its children from byte 35 on. The 9
    // bytes left make two children, and the odd byte is ignored.
    r.m_childCount = (length - childStart) / 4;
    r.m_length = length;
    r.m_record = start;
    return r;
}

AreaTree::AreaTree(AreaTreeKind kind, const BlockCacheHandle& cache)
    : m_kind(kind)
    , m_cache(cache)
{
}

// Closing here takes the file out of the block cache along with the tree.
AreaTree::~AreaTree() { close(); }

const WCHAR* AreaTree::fileName(AreaTreeKind kind)
{
    return kind == AreaTreeKind::Name ? u"NAreaI.tre" : u"EAreaI.tre";
}

bool AreaTree::open(const WCHAR* folder, TableOpener opener)
{
    if (m_file) {
        // Opening again keeps the link the caller set.
        const CachedFileHandle link = m_link;
        close();
        m_link = link;
    }
    if (!m_cache)
        return false;
    m_file = mapfile::openPaged(*m_cache, mapfile::joinPath(folder, fileName(m_kind)), opener, kAreaPageSize);
    return bool(m_file);
}

void AreaTree::close()
{
    // Only the tree's own file is released from the cache. The linked file belongs to the entity
    // tree, so its handle is merely let go below.
    if (m_cache)
        mapfile::release(*m_cache, m_file);
    m_file = CachedFileHandle();
    m_link = CachedFileHandle();
}

std::int32_t AreaTree::levelOf(std::uint32_t offset) const
{
    const AreaRecord record = AreaRecord::read(m_file, m_kind, offset);
    return record.exists() ? std::int32_t(record.level()) : -1;
}

AreaRecord AreaTree::recordAt(std::uint32_t offset) const { return AreaRecord::read(m_file, m_kind, offset); }

std::uint32_t AreaTree::walkEntityTree(
    const CachedFileHandle& file, std::uint32_t offset, std::uint32_t level)
{
    if (!file)
        return kNoArea;
    std::uint32_t at = offset;
    for (std::uint32_t step = 0; step < kMaxAreaWalk; ++step) {
        const AreaRecord record = AreaRecord::read(file, AreaTreeKind::Entity, at);
        // Offset 0 gives kRootArea. So does kNoParent, because doubling it wraps to 0xFFFFFFFE,
        // and a walk that leaves the top therefore reads as no area.
        if (!record.exists())
            return entityCookie(at);
        // Levels are compared as numbers. With 8 wanted, a path of levels 5, 21, 8 succeeds at the
        // third record, while 5, 9 ends with kNoArea.
        if (record.level() != kTransparentLevel && record.level() > level)
            return kNoArea;
        if (record.level() == level)
            return entityCookie(at);
        at = record.parent();
    }
    return kNoArea;
}

std::uint32_t AreaTree::ancestorOfLevel(std::uint32_t offset, std::uint32_t level) const
{
    // The walk decodes records in the entity layout, which lacks the link field; a name file read
    // that way would yield shifted fields.
    if (m_kind != AreaTreeKind::Entity)
        return kNoArea;
    return walkEntityTree(m_file, offset, level);
}

std::uint32_t AreaTree::areaOfLevel(std::uint32_t offset, std::uint32_t level) const
{
    if (!m_file || m_kind != AreaTreeKind::Name)
        return kNoArea;

    // Among the named areas first, unless a country or a state is wanted.
    if (level != 8 && level != 10 && offset != 0) {
        std::uint32_t at = offset;
        for (std::uint32_t step = 0;; ++step) {
            // Running out of steps ends the whole search, whereas the breaks below go on to the
            // link search.
            if (step == kMaxAreaWalk)
                return kNoArea;
            const AreaRecord record = AreaRecord::read(m_file, m_kind, at);
            if (!record.exists() || record.level() == 8 || record.level() == 10)
                break;
            // The odd cookie marks the name tree: offset 100 gives 201 here and would give 200 in
            // the entity tree.
            if (record.level() == level)
                return at * 2 + 1;
            // The record at offset 0 is never matched as a named area.
            if (record.parent() == 0)
                break;
            at = record.parent();
        }
    }

    // The nearest link on the way up.
    std::uint32_t link = 0;
    // Starts again from the given area, not from where the first walk stopped, so its own link
    // takes precedence over those of its parents.
    std::uint32_t at = offset;
    for (std::uint32_t step = 0; link == 0; ++step) {
        if (step == kMaxAreaWalk)
            return kNoArea;
        const AreaRecord record = AreaRecord::read(m_file, m_kind, at);
        if (!record.exists())
            break;
        // Taken before the parent is tested, so the link of the topmost record still counts.
        link = record.link();
        if (record.parent() == kNoParent)
            break;
        at = record.parent();
    }
    if (link == 0)
        return kNoArea;
    // Without a linked file this gives kNoArea.
    return walkEntityTree(m_link, link, level);
}
