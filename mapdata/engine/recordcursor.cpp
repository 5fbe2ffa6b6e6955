/*
 * Turns spatial index records into ids, name offsets and geometry. A record cursor reads records
 * straight out of an index page that it keeps loaded; an area cursor takes records from it, places
 * a data page on each record's block and holds the one element that matches. Box queries go leaf
 * by leaf: when a leaf is used up, the walk moves on and the cursor enters the new leaf. Placement
 * by id uses the same record reading but has no walk behind it.
 */
#include "mapdata/engine/recordcursor.h"

#include "foundation/byteio.h"
#include "mapdata/engine/maplock.h"
#include "mapdata/storage/namesfile.h"

#include <limits>

namespace {

// The upper bits of a data offset number an 8192-byte page and the lower 13 bits are the place in
// it: offset 0x5010 is page 2, byte 0x1010.
constexpr std::uint32_t kDataPageShift = 13;
constexpr std::uint32_t kDataPageMask = 0x1FFF;

} // namespace

// ---------------------------------------------------------------- RecordCursor

RecordCursor RecordCursor::atId(const RidIndex& index, std::uint32_t id)
{
    RecordCursor c;
    c.m_version = index.version();
    RidRecord checked;
    // The id is checked before its position is used. The copy in checked is dropped, because the
    // cursor reads the record from a page it holds itself. Each early return leaves m_record null,
    // so isValid() is false.
    if (!index.record(id, checked))
        return c;
    const rid::RecordPosition at = rid::recordPosition(c.m_version, id);
    RidPage leaf;
    if (!leaf.load(index.file(), at.page))
        return c;
    c.m_indexFile = index.file();
    c.m_page = PageCursor(index.file(), at.page);
    if (!c.m_page.data())
        return c;
    c.m_entryCount = leaf.entryCount();
    // The walk was not started, so next() can step through the rest of this leaf but ends there.
    // The ordinal starts at 0 whatever the slot.
    c.m_record = c.m_page.data() + rid::kEntriesOffset + at.slot * rid::kLeafRecordSize;
    return c;
}

RecordCursor RecordCursor::firstInBox(const RidIndex& index, const IntBox& box)
{
    RecordCursor c;
    c.m_version = index.version();
    c.m_indexFile = index.file();
    c.m_queryBox = box;
    c.m_queryBox.normalize();
    if (index.rootPage() == 0)
        return c;
    // The walk enters only entries whose box meets the query box, and a root
    // that is itself a leaf stands for the whole query box, so the first
    // record of the first leaf is always kept.
    c.m_walk.start(index.file(), index.rootPage(), index.filePages(), c.m_queryBox);
    c.enterLeaf();
    return c;
}

void RecordCursor::enterLeaf()
{
    // Cleared first, so that a finished walk or a page that cannot be loaded leaves the cursor
    // invalid instead of on the old leaf.
    m_record = nullptr;
    m_entryCount = 0;
    if (!m_walk.valid()) {
        m_page.reset();
        return;
    }
    const RidPage& leaf = m_walk.leaf();
    m_page = PageCursor(m_indexFile, leaf.page());
    if (!m_page.data())
        return;
    m_entryCount = leaf.entryCount();
    m_record = m_page.data() + rid::kEntriesOffset;
}

void RecordCursor::next()
{
    if (!isValid())
        return;
    const std::uint8_t* end = m_page.data() + rid::kEntriesOffset + m_entryCount * rid::kLeafRecordSize;
    // Strictly below the end: with 3 entries the records start at 0, 16 and 32 and the end is 48,
    // so a step from 32 reaches 48 and the leaf is finished.
    if (m_record + rid::kLeafRecordSize < end) {
        m_record += rid::kLeafRecordSize;
        ++m_ordinal;
        return;
    }
    // The used-up leaf is let go before the walk is asked, so a cursor placed by id is left
    // invalid by the return below.
    m_ordinal = 0;
    m_page.reset();
    m_record = nullptr;
    m_entryCount = 0;
    if (!m_walk.valid())
        return; // placed by id: no walk to continue
    m_walk.nextLeaf();
    enterLeaf();
    if (isValid())
        ++m_ordinal;
}

std::uint32_t RecordCursor::position() const
{
    if (!isValid())
        return rid::kNoElement;
    const std::uint32_t slot
        = std::uint32_t(m_record - m_page.data() - rid::kEntriesOffset) / rid::kLeafRecordSize;
    // The packing depends on the index version, as the lookup in atId does: page 5, slot 3 gives
    // 643 above version 2 and 20483 otherwise.
    if (m_version > 2)
        return m_page.page() << 7 | slot;
    return m_page.page() << 12 | slot;
}

// Bytes 4 to 7 of the record. The 0 of an invalid cursor looks like a stored 0, so isValid() has
// to be asked first.
std::uint32_t RecordCursor::dataOffset() const { return m_record ? byteio::loadU32(m_record + 4) : 0; }

std::uint16_t RecordCursor::group() const { return m_record ? byteio::loadU16(m_record + 8) : 0; }

std::uint32_t RecordCursor::nameOffset() const
{
    return m_record ? byteio::loadU32(m_record + 12) : rid::kNoElement;
}

// ---------------------------------------------------------------- AreaCursor

namespace {

// The record's coordinate block and the bytes of its page from there on,
// with `dataPage` placed on it (kept when it already is); null when the
// data file or the page holds no such block.
const std::uint8_t* recordBlock(
    const RecordCursor& records, PageCursor& dataPage, const CachedFileHandle& dataFile, std::size_t& bytes)
{
    const std::uint32_t offset = records.dataOffset();
    const std::uint32_t pageNumber = offset >> kDataPageShift;
    if (!dataPage.data() || dataPage.page() != pageNumber) {
        if (!dataFile)
            return nullptr;
        dataPage = PageCursor(dataFile, pageNumber);
    }
    const std::uint32_t at = offset & kDataPageMask;
    // A page may hold fewer than 8192 valid bytes, so the place is checked against what was read,
    // not against the page size.
    if (!dataPage.data() || at >= dataPage.validBytes())
        return nullptr;
    // The length of the block itself is not known here; this count is only the limit it has to fit
    // in.
    bytes = dataPage.validBytes() - at;
    return dataPage.data() + at;
}

} // namespace

GeoElementHandle buildRecordElement(
    const RecordCursor& records, PageCursor& dataPage, const CachedFileHandle& dataFile, std::uint32_t mode)
{
    std::size_t bytes = 0;
    const std::uint8_t* block = recordBlock(records, dataPage, dataFile, bytes);
    if (!block)
        return {};
    return GeoElement::create(records.record(), block, bytes, mode);
}

bool dataFileHoldsIndex(const RidIndex& index, const CachedFileHandle& dataFile)
{
    MapLockGuard lock;
    constexpr std::int32_t kLow = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t kHigh = std::numeric_limits<std::int32_t>::max();
    bool any = false;
    RidRecord last;
    // A box over the whole 32-bit range leaves no leaf out.
    for (RidAreaWalk walk = index.walk({ kLow, kLow, kHigh, kHigh }); walk.valid(); walk.nextLeaf()) {
        const RidPage& leaf = walk.leaf();
        const std::uint32_t count = leaf.entryCount();
        for (std::uint32_t slot = 0; slot < count; ++slot) {
            RidRecord record;
            // Records without a block are passed over, as they need nothing from the data file.
            // The flag takes the first record without a comparison, because last holds none yet.
            if (leaf.leafRecord(slot, record) && GeoElement::hasBlock(record.type)
                && (!any || record.dataOffset > last.dataOffset)) {
                last = record;
                any = true;
            }
        }
    }
    // Asked before the file handle: an index that needs no data is satisfied even without a data
    // file.
    if (!any)
        return true;
    if (!dataFile)
        return false;
    const PageCursor page(dataFile, last.dataOffset >> kDataPageShift);
    const std::uint32_t at = last.dataOffset & kDataPageMask;
    return page.data() && at < page.validBytes()
        && GeoElement::blockFits(last.type, page.data() + at, page.validBytes() - at);
}

AreaCursor AreaCursor::create(const RidIndex& index, const CachedFileHandle& dataFile, const IntBox& box,
    std::uint16_t groupFrom, std::uint16_t groupTo)
{
    // load() takes the guard again while it is held here, so the lock has to allow nesting on one
    // thread.
    MapLockGuard lock;
    AreaCursor c;
    c.m_dataFile = dataFile;
    c.m_coordinateMode = index.coordinateMode();
    c.m_groupFrom = groupFrom;
    c.m_groupTo = groupTo;
    c.m_records = RecordCursor::firstInBox(index, box);
    c.load();
    return c;
}

bool AreaCursor::matches() const
{
    if (!m_element)
        return false;
    // The range is half open: 3 to 5 keeps groups 3 and 4. When the start is not below the end, as
    // with the default 0 and 0, the group is not tested.
    if (m_groupFrom < m_groupTo) {
        const std::uint16_t group = m_records.group();
        if (group < m_groupFrom || group >= m_groupTo)
            return false;
    }
    return m_elementBox.intersects(m_records.queryBox());
}

void AreaCursor::load()
{
    MapLockGuard lock;
    while (m_records.isValid()) {
        m_element = GeoElementHandle(); // frees the slot before the next is taken
        // Most records of the leaves below a box lie outside it: their group
        // and box are read from the record and its block, and only an
        // element that can match is built.
        const bool inGroup
            = m_groupFrom >= m_groupTo || (m_records.group() >= m_groupFrom && m_records.group() < m_groupTo);
        std::size_t bytes = 0;
        // The group needs only the index record, so a record outside the range does not cause a
        // data page to be placed.
        const std::uint8_t* block = inGroup ? recordBlock(m_records, m_dataPage, m_dataFile, bytes) : nullptr;
        IntBox box {};
        if (block && GeoElement::boxOfBlock(m_records.record(), block, bytes, m_coordinateMode, box)
            && box.intersects(m_records.queryBox())) {
            // Creation can still fail after the box test, and m_elementBox then keeps an older
            // value; matches() asks for the element first and so does not read it.
            m_element = GeoElement::create(m_records.record(), block, bytes, m_coordinateMode);
            if (m_element)
                m_elementBox = *m_element->box();
            if (matches())
                return;
        }
        m_records.next();
    }
    // The records have run out: an ended cursor keeps neither an element nor a data page.
    m_element = GeoElementHandle();
    m_dataPage.reset();
}

void AreaCursor::next()
{
    // The step must come first, since load() begins with the current record and would find the
    // same element again.
    m_records.next();
    load();
}

// ---------------------------------------------------------------- element data

ElementData elementDataAt(const RidIndex& index, const CachedFileHandle& dataFile, std::uint32_t id)
{
    MapLockGuard lock;
    ElementData out;
    out.record = RecordCursor::atId(index, id);
    if (out.record.isValid())
        out.element = buildRecordElement(out.record, out.dataPage, dataFile, index.coordinateMode());
    return out;
}

bool readElementName(
    const RidIndex& index, NamesFile* names, std::uint32_t id, std::vector<NameAlternative>& out)
{
    if (!names || !names->isOpen())
        return false;
    // The name offset stands in the index record, so a name is read without touching the element
    // data.
    const RecordCursor record = RecordCursor::atId(index, id);
    if (!record.isValid())
        return false;
    return names->readAlternatives(record.nameOffset(), out);
}
