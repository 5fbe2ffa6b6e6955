/*
 * Turns packed coordinate blocks into point, segment and point-list elements that live in a fixed
 * pool of reusable slots. The letter at byte 11 of the record chooses the element type, and
 * blockFits must accept the block before a constructor or boxOfBlock reads it. GeoElement::create
 * then claims a slot under the map lock and builds the element inside it. Elements keep a decoded
 * bounding box; point lists store no decoded points and walk their deltas again on each query, so
 * the block bytes must stay readable and unchanged while an element is in use. The integer
 * predicates in geo answer the hit tests.
 */
#include "mapdata/engine/geoelement.h"

#include "foundation/byteio.h"
#include "mapdata/engine/maplock.h"
#include "platform/kernel/neverdestroyed.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>

namespace {

// One slot must be able to hold whichever type GeoPool::place builds, so a new element type has to
// join both this list and the alignment list below.
constexpr std::size_t kStorageSize
    = std::max({ sizeof(GeoPoint), sizeof(GeoSegment), sizeof(GeoPolyline), sizeof(GeoArea) });
constexpr std::size_t kStorageAlign
    = std::max({ alignof(GeoPoint), alignof(GeoSegment), alignof(GeoPolyline), alignof(GeoArea) });

// Takes a 24-bit value. In western mode the whole range lies below zero: 0xFFFFFF gives -1 and 0
// gives -16777216. Otherwise bit 23 is the sign: 0x7FFFFF gives 8388607 and 0x800000 gives
// -8388608.
std::int32_t decodeX(std::uint32_t v, std::uint32_t mode)
{
    if (mode == geo::kWesternMode)
        return std::int32_t(v) - 16777216;
    return std::int32_t(v << 8) >> 8;
}

// Western mode moves only x; y then stays unsigned, so 0xFFFFFF is 16777215 here and not -1.
std::int32_t decodeY(std::uint32_t v, std::uint32_t mode)
{
    if (mode == geo::kWesternMode)
        return std::int32_t(v);
    return std::int32_t(v << 8) >> 8;
}

// Lowest byte first. Width 0 consumes nothing and yields 0, which makes the next point equal to
// the previous one.
std::uint32_t readWidth(byteio::ByteReader& reader, std::uint32_t width)
{
    std::uint32_t v = 0;
    for (std::uint32_t i = 0; i < width; ++i)
        v |= std::uint32_t(reader.u8()) << (8 * i);
    return v;
}

// Adds a delta with its sign in bit 0; wraps like the 32-bit sums it stands for.
std::int32_t addDelta(std::int32_t base, std::uint32_t v)
{
    // Example: 4 adds 2, 5 subtracts 2, and 1 is a negative zero that leaves the base as it is.
    // The sum is unsigned because signed overflow would be undefined.
    std::uint32_t magnitude = v >> 1;
    std::uint32_t sum = (v & 1) ? std::uint32_t(base) - magnitude : std::uint32_t(base) + magnitude;
    return std::int32_t(sum);
}

// The 2-byte head word holds the delta width in its low 2 bits and the point count in the upper
// 14: 0x000E means width 2 and 3 points. The start point follows as two 3-byte values.
struct ListHead {
    std::uint32_t count;
    std::uint32_t width;
    IntPoint start;
};

ListHead readHead(byteio::ByteReader& reader, std::uint32_t mode)
{
    std::uint16_t head = reader.u16();
    ListHead h;
    h.width = head & 3;
    h.count = head >> 2;
    h.start.x = decodeX(reader.u24(), mode);
    h.start.y = decodeY(reader.u24(), mode);
    return h;
}

// Each delta is relative to the point before it, so points can only be decoded in order, x before
// y.
IntPoint nextPoint(byteio::ByteReader& reader, const IntPoint& p, std::uint32_t width)
{
    IntPoint q;
    q.x = addDelta(p.x, readWidth(reader, width));
    q.y = addDelta(p.y, readWidth(reader, width));
    return q;
}

// The box must already hold a point; starting from a zeroed box would pull in the origin.
void include(IntBox& box, const IntPoint& p)
{
    box.lowerX = std::min(box.lowerX, p.x);
    box.lowerY = std::min(box.lowerY, p.y);
    box.upperX = std::max(box.upperX, p.x);
    box.upperY = std::max(box.upperY, p.y);
}

// Sorting the corners loses which end came first; GeoSegment::pointAt recovers that from the
// record letter.
IntBox boxOf(const IntPoint& a, const IntPoint& b)
{
    IntBox box { a.x, a.y, a.x, a.y };
    include(box, b);
    return box;
}

std::uint32_t loadU24(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16);
}

// Adds to `box` the `n` points that follow `p` as deltas of `Width` bytes each
// at `q`, read as nextPoint reads them.
template <std::uint32_t Width>
void includeDeltas(const std::uint8_t* q, std::uint32_t n, IntPoint p, IntBox& box)
{
    const auto delta = [](const std::uint8_t* at) {
        std::uint32_t v = 0;
        for (std::uint32_t i = 0; i < Width; ++i)
            v |= std::uint32_t(at[i]) << (8 * i);
        return v;
    };
    // With Width 0 the pointer does not move and all n points coincide with the start.
    for (std::uint32_t k = 0; k < n; ++k, q += 2 * Width) {
        p.x = addDelta(p.x, delta(q));
        p.y = addDelta(p.y, delta(q + Width));
        include(box, p);
    }
}

// Example: 5 points of width 2 need 16 bytes after the head, four pairs of two 2-byte deltas.
std::size_t listBytes(std::uint32_t count, std::uint32_t width)
{
    // Points 0 and 1 are always decoded, so a list holds at least one delta pair.
    return geo::kListHeadSize + 2 * std::size_t(width) * (std::max<std::uint32_t>(count, 2) - 1);
}

} // namespace

// A slot is free exactly while its count is 0. The cursor is a plain integer, so claim must run
// under the map lock.
struct GeoPool {
    struct Slot {
        zeb::RefCntRep<GeoElement, zeb::MTModel> rep { 0, nullptr };
        alignas(kStorageAlign) unsigned char storage[kStorageSize];
    };

    Slot slots[geo::kPoolSlots];
    // Starting on the last slot makes the first claim try slot 0.
    std::size_t cursor = geo::kPoolSlots - 1;

    static GeoPool& instance()
    {
        static platform::NeverDestroyed<GeoPool> pool;
        return pool.get();
    }

    // slotsInUseForTests calls this without the map lock, so the load has to be atomic against a
    // concurrent claim.
    std::int32_t count(std::size_t i) const
    {
        return std::atomic_ref<const std::int32_t>(slots[i].rep.count).load(std::memory_order_acquire);
    }

    // Claims the next free slot after the cursor; false when all are in use
    // (the cursor is then back where it started).
    bool claim(std::size_t& slot)
    {
        for (std::size_t step = 0; step < geo::kPoolSlots; ++step) {
            cursor = (cursor + 1) % geo::kPoolSlots;
            // Must be set again on each round, because a failed exchange overwrites it with the
            // count it found.
            std::int32_t expected = 0;
            if (std::atomic_ref<std::int32_t>(slots[cursor].rep.count)
                    .compare_exchange_strong(
                        expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) {
                slot = cursor;
                return true;
            }
        }
        return false;
    }

    // The slot must already be claimed. The constructors are not given the slot index, so it is
    // stored afterwards, before a handle to the element exists.
    template <class T>
    GeoElementHandle place(
        std::size_t slot, const std::uint8_t* record, const std::uint8_t* data, std::uint32_t mode)
    {
        T* element = new (slots[slot].storage) T(record, data, mode);
        static_cast<GeoElement*>(element)->m_slot = slot;
        return GeoElementHandle(element);
    }
};

namespace geo {

zeb::RefCntRep<GeoElement, zeb::MTModel>* slotOf(GeoElement* element)
{
    return &GeoPool::instance().slots[GeoElement::slotIndexForTests(*element)].rep;
}

// The sign tells on which side of the line p-q the point r lies: (0,0), (1,0), (0,1) gives 1, and
// 0 means all three are on one line.
int orient(const IntPoint& p, const IntPoint& q, const IntPoint& r)
{
    // (q - p) x (r - p): the differences need 33 bits, their products 66.
    __int128 cross = __int128(std::int64_t(q.x) - p.x) * (std::int64_t(r.y) - p.y)
        - __int128(std::int64_t(q.y) - p.y) * (std::int64_t(r.x) - p.x);
    return cross > 0 ? 1 : (cross < 0 ? -1 : 0);
}

// True when the ends of each segment lie on opposite sides of the other. If just one end lies on
// the other's line, 0 is compared with 1 or -1 and the test fails. Four points on one line compare
// 0 with 0 and pass even when the segments are apart, so the caller must rule that out.
bool segmentsCross(const IntPoint& a, const IntPoint& b, const IntPoint& c, const IntPoint& d)
{
    return orient(a, b, c) == -orient(a, b, d) && orient(c, d, a) == -orient(c, d, b);
}

namespace {

// Intervals that only touch do not overlap: 0..5 and 5..9 give false. Equal low ends always do,
// even at zero length, so 5..5 meets 5..9 but not 3..5.
bool axisOverlaps(std::int32_t aLow, std::int32_t aHigh, std::int32_t bLow, std::int32_t bHigh)
{
    if (bLow > aLow)
        return bLow < aHigh;
    if (bLow < aLow)
        return bHigh > aLow;
    return true;
}

} // namespace

bool boxesOverlap(const IntBox& a, const IntBox& b)
{
    return axisOverlaps(a.lowerX, a.upperX, b.lowerX, b.upperX)
        && axisOverlaps(a.lowerY, a.upperY, b.lowerY, b.upperY);
}

bool segmentHits(const IntPoint& a, const IntPoint& b, const IntBox& pick)
{
    // This is more than a shortcut: it rejects distant segments collinear with an edge, which
    // segmentsCross would accept.
    if (!boxesOverlap(pick, boxOf(a, b)))
        return false;
    const IntPoint ll { pick.lowerX, pick.lowerY };
    const IntPoint lr { pick.upperX, pick.lowerY };
    const IntPoint ur { pick.upperX, pick.upperY };
    const IntPoint ul { pick.lowerX, pick.upperY };
    return segmentsCross(a, b, ll, lr) || segmentsCross(a, b, lr, ur) || segmentsCross(a, b, ul, ur)
        || segmentsCross(a, b, ll, ul);
}

} // namespace geo

// Unlisted letters count as lines. 'z' is an area here, although blockFits refuses it and create
// therefore builds no element for it.
int elementKind(std::uint8_t letter)
{
    if (letter == 't')
        return 0;
    if (letter == 'y' || letter == 'z')
        return 2;
    return 1;
}

// Must name the same letters as blockFits.
bool GeoElement::hasBlock(std::uint8_t letter)
{
    return (letter >= 'l' && letter <= 'o') || letter == 'p' || letter == 'y' || letter == 't';
}

// Computes the bytes the constructors will read and accepts any block at least that long. The head
// word is read only once two bytes are known to be there.
bool GeoElement::blockFits(std::uint8_t letter, const std::uint8_t* data, std::size_t dataBytes)
{
    if (!data)
        return false;
    std::size_t need = 0;
    if (letter >= 'l' && letter <= 'o') {
        if (dataBytes < 2)
            return false;
        // A segment has two points whatever the count bits say; only the width matters.
        need = listBytes(2, data[0] & 3);
    } else if (letter == 'p' || letter == 'y') {
        if (dataBytes < 2)
            return false;
        const std::uint16_t head = std::uint16_t(data[0] | (data[1] << 8));
        need = listBytes(head >> 2, head & 3);
    } else if (letter == 't') {
        need = geo::kPointBlockSize;
    } else {
        return false;
    }
    return need <= dataBytes;
}

// Gives the box the constructed element would have, without taking the lock or a pool slot. Any
// change to how the constructors decode must be repeated here.
bool GeoElement::boxOfBlock(const std::uint8_t* record, const std::uint8_t* data, std::size_t dataBytes,
    std::uint32_t coordinateMode, IntBox& box)
{
    if (!record || !data)
        return false;
    const std::uint8_t letter = record[11];
    if (!blockFits(letter, data, dataBytes))
        return false;
    if (letter == 't') {
        byteio::ByteReader reader(data, geo::kPointBlockSize);
        const std::int32_t x = decodeX(reader.u24(), coordinateMode);
        const std::int32_t y = decodeY(reader.u24(), coordinateMode);
        box = { x, y, x, y };
        return true;
    }
    // The points as the constructors of GeoSegment and GeoPointList read
    // them; blockFits has checked that the block holds them all.
    const std::uint16_t word = std::uint16_t(data[0] | (data[1] << 8));
    const bool list = letter == 'p' || letter == 'y';
    const std::uint32_t count = list ? std::uint32_t(word >> 2) : 2;
    const IntPoint start { decodeX(loadU24(data + 2), coordinateMode),
        decodeY(loadU24(data + 5), coordinateMode) };
    box = { start.x, start.y, start.x, start.y };
    // Counts 0 and 1 still read one delta pair, because the GeoPointList constructor also puts
    // point 1 into its box.
    const std::uint32_t deltas = std::max<std::uint32_t>(count, 2) - 1;
    const std::uint8_t* q = data + geo::kListHeadSize;
    // Turns the run-time width into a template constant, so the width is chosen once per block and
    // not once per delta. The default case is width 3.
    switch (word & 3) {
    case 0:
        includeDeltas<0>(q, deltas, start, box);
        break;
    case 1:
        includeDeltas<1>(q, deltas, start, box);
        break;
    case 2:
        includeDeltas<2>(q, deltas, start, box);
        break;
    default:
        includeDeltas<3>(q, deltas, start, box);
        break;
    }
    return true;
}

// Returns an empty handle for null input, a letter without a block, a block that is too short, or
// a full pool.
GeoElementHandle GeoElement::create(
    const std::uint8_t* record, const std::uint8_t* data, std::size_t dataBytes, std::uint32_t coordinateMode)
{
    if (!record || !data)
        return {};
    const std::uint8_t letter = record[11];
    if (!blockFits(letter, data, dataBytes))
        return {};

    // Held until the return, so it covers both the cursor and the construction in the slot.
    MapLockGuard lock;
    GeoPool& pool = GeoPool::instance();
    std::size_t slot = 0;
    if (!pool.claim(slot))
        return {};
    switch (letter) {
    case 't':
        return pool.place<GeoPoint>(slot, record, data, coordinateMode);
    case 'p':
        return pool.place<GeoPolyline>(slot, record, data, coordinateMode);
    case 'y':
        return pool.place<GeoArea>(slot, record, data, coordinateMode);
    // Only 'l' to 'o' get here, since blockFits has refused the letters not listed.
    default:
        return pool.place<GeoSegment>(slot, record, data, coordinateMode);
    }
}

// Frees the slots whether or not handles still refer to them, so no element may be in use when
// this runs.
void GeoElement::resetForTests()
{
    MapLockGuard lock;
    GeoPool& pool = GeoPool::instance();
    for (auto& slot : pool.slots)
        std::atomic_ref<std::int32_t>(slot.rep.count).store(0, std::memory_order_release);
    pool.cursor = geo::kPoolSlots - 1;
}

std::size_t GeoElement::slotsInUseForTests()
{
    GeoPool& pool = GeoPool::instance();
    std::size_t n = 0;
    for (std::size_t i = 0; i < geo::kPoolSlots; ++i)
        n += pool.count(i) != 0;
    return n;
}

std::uint32_t GeoElement::recordWord() const
{
    byteio::ByteReader reader(m_record, geo::kRecordSize);
    return reader.u32();
}

// Bytes 8 and 9 of the record, where IMapElement places the group number.
std::uint16_t GeoElement::recordCode() const
{
    byteio::ByteReader reader(m_record, geo::kRecordSize);
    reader.skip(8);
    return reader.u16();
}

const IntBox* GeoElement::box() const { return &m_box; }

const std::uint8_t* GeoElement::record() const { return m_record; }

// ---- GeoPoint

GeoPoint::GeoPoint(const std::uint8_t* record, const std::uint8_t* data, std::uint32_t mode)
    : GeoElement(record, data, mode)
{
    byteio::ByteReader reader(data, geo::kPointBlockSize);
    std::int32_t x = decodeX(reader.u24(), mode);
    std::int32_t y = decodeY(reader.u24(), mode);
    // The position is kept only as a box of zero size; pointAt and hitTest read it from the lower
    // corner.
    m_box = { x, y, x, y };
}

// Lower edges count and upper edges do not: with a pick of 0 to 10, x = 0 hits and x = 10 misses.
// A point on the border of two adjoining boxes thus hits just one.
bool GeoPoint::hitTest(const IntBox& pick) const
{
    return pick.lowerX <= m_box.lowerX && m_box.lowerX < pick.upperX && pick.lowerY <= m_box.lowerY
        && m_box.lowerY < pick.upperY;
}

IntPoint GeoPoint::pointAt(std::uint32_t) const { return { m_box.lowerX, m_box.lowerY }; }

// No buffer size is passed, so the caller must provide room for the whole block.
std::size_t GeoPoint::copyData(std::uint8_t* buffer) const
{
    std::memcpy(buffer, m_data, geo::kPointBlockSize);
    return geo::kPointBlockSize;
}

void GeoPoint::points(std::vector<IntPoint>& out) const { out.assign(1, pointAt(0)); }

// ---- GeoSegment

GeoSegment::GeoSegment(const std::uint8_t* record, const std::uint8_t* data, std::uint32_t mode)
    : GeoElement(record, data, mode)
{
    byteio::ByteReader reader(data, listBytes(2, data[0] & 3));
    ListHead head = readHead(reader, mode);
    IntPoint second = nextPoint(reader, head.start, head.width);
    m_box = boxOf(head.start, second);
}

// Rebuilds the two ends from the box, with the low bits of the letter giving the direction: 'l' is
// 0, 'm' 1, 'n' 2 and 'o' 3. For a box from (0,0) to (10,5), 'm' runs from (10,0) to (0,5). Any
// index other than 0 gives the second end.
IntPoint GeoSegment::pointAt(std::uint32_t i) const
{
    const IntBox& b = m_box;
    IntPoint first;
    IntPoint second;
    switch (m_record[11] & 3) {
    case 0:
        first = { b.lowerX, b.lowerY };
        second = { b.upperX, b.upperY };
        break;
    case 1:
        first = { b.upperX, b.lowerY };
        second = { b.lowerX, b.upperY };
        break;
    case 2:
        first = { b.upperX, b.upperY };
        second = { b.lowerX, b.lowerY };
        break;
    default:
        first = { b.lowerX, b.upperY };
        second = { b.upperX, b.lowerY };
        break;
    }
    return i == 0 ? first : second;
}

bool GeoSegment::hitTest(const IntBox& pick) const { return geo::segmentHits(pointAt(0), pointAt(1), pick); }

std::size_t GeoSegment::copyData(std::uint8_t* buffer) const
{
    std::size_t n = listBytes(2, m_data[0] & 3);
    std::memcpy(buffer, m_data, n);
    return n;
}

void GeoSegment::points(std::vector<IntPoint>& out) const { out.assign({ pointAt(0), pointAt(1) }); }

// ---- GeoPointList

GeoPointList::GeoPointList(const std::uint8_t* record, const std::uint8_t* data, std::uint32_t mode)
    : GeoElement(record, data, mode)
{
    // The word is read by hand because the reader needs the list's size before it can be set up.
    std::uint16_t word = std::uint16_t(data[0] | (data[1] << 8));
    m_count = word >> 2;
    m_width = word & 3;
    byteio::ByteReader reader(data, listBytes(m_count, m_width));
    ListHead head = readHead(reader, mode);
    IntPoint p = nextPoint(reader, head.start, head.width);
    m_box = boxOf(head.start, p);
    // Point 1 has been decoded above regardless of the count, so the loop starts at 2.
    for (std::uint32_t i = 2; i < m_count; ++i) {
        p = nextPoint(reader, p, head.width);
        include(m_box, p);
    }
}

// Walks from the start on each call, so the cost grows with the index; points decodes the whole
// list in one pass. An index past the end gives the last point: with 4 points, 9 gives point 3.
IntPoint GeoPointList::pointAt(std::uint32_t i) const
{
    byteio::ByteReader reader(m_data, listBytes(m_count, m_width));
    ListHead head = readHead(reader, m_mode);
    IntPoint p = head.start;
    std::uint32_t last = m_count > 0 ? m_count - 1 : 0;
    for (std::uint32_t k = 1; k <= std::min(i, last); ++k)
        p = nextPoint(reader, p, m_width);
    return p;
}

std::size_t GeoPointList::copyData(std::uint8_t* buffer) const
{
    std::size_t n = geo::kListHeadSize + 2 * std::size_t(m_width) * (m_count > 0 ? m_count - 1 : 0);
    std::memcpy(buffer, m_data, n);
    return n;
}

// Replaces the contents of out with exactly m_count points, so a count of 0 leaves it empty.
void GeoPointList::points(std::vector<IntPoint>& out) const
{
    out.clear();
    byteio::ByteReader reader(m_data, listBytes(m_count, m_width));
    ListHead head = readHead(reader, m_mode);
    IntPoint p = head.start;
    if (m_count > 0)
        out.push_back(p);
    for (std::uint32_t i = 1; i < m_count; ++i) {
        p = nextPoint(reader, p, m_width);
        out.push_back(p);
    }
}

// ---- GeoPolyline

bool GeoPolyline::hitTest(const IntBox& pick) const
{
    // Spares decoding the list when the pick box is nowhere near it.
    if (!geo::boxesOverlap(m_box, pick))
        return false;
    byteio::ByteReader reader(m_data, listBytes(m_count, m_width));
    ListHead head = readHead(reader, m_mode);
    IntPoint a = head.start;
    // Tests consecutive pairs and stops at the first hit. The last point is not joined to the
    // first, and a list of fewer than two points has no segment to hit.
    for (std::uint32_t i = 1; i < m_count; ++i) {
        IntPoint b = nextPoint(reader, a, m_width);
        if (geo::segmentHits(a, b, pick))
            return true;
        a = b;
    }
    return false;
}
