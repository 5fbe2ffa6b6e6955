/*
 * Answers questions about one map element from its index record and geometry, and asks the map
 * database for names, cookies, signposts and table data. The record's first word is unpacked into
 * attribute flags, which small bit helpers test by pair and by group. Name and postal code are
 * fetched on first use and kept in the element, while the other database lookups run again on each
 * call. The junction checks bring the parts together: they compare flags and end points of two
 * elements, then count the elements that meet at the shared point.
 */
#include "mapdata/engine/mapelement.h"

#include "foundation/byteio.h"
#include "foundation/geometry.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"
#include "mapdata/storage/titlecase.h"

namespace {

constexpr std::size_t kPostalCodeLength = 16;
// The two-bit class of stored bits 0-1, by their value.
constexpr std::uint32_t kClassOf[4] = { 2, 1, 3, 0 };

// Takes `count` bits starting at bit `from`, moved down to bit 0: bits(104, 3, 4) is 13. `count`
// must stay below 32, because a shift by the full word width is undefined.
std::uint32_t bits(std::uint32_t word, unsigned from, unsigned count)
{
    return (word >> from) & ((1u << count) - 1);
}

bool samePoint(const IntPoint& a, const IntPoint& b) { return a.x == b.x && a.y == b.y; }

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/' || c == u'~'; }

// Calls take(piece, separator before it, leading) for every piece that is
// not empty; a leading "/" is skipped first and is the separator of the first
// piece, which is then the leading piece.
template <class F> void forEachPiece(const std::u16string& name, F take)
{
    // For "/A/B~C\D" the calls are A (before "/", leading), B (before "/"), C (before "~") and D
    // (before "\"). splitAlternatives() keeps A and D of these, splitPrefixes() keeps A and B.
    std::size_t i = 0;
    char16_t before = 0;
    if (!name.empty() && name[0] == u'/') {
        before = u'/';
        i = 1;
    }
    bool leading = true;
    // The bound includes size() so that a name ending in a separator, or an empty one, gets one
    // last empty piece and leaves through the break.
    while (i <= name.size()) {
        std::size_t end = i;
        while (end < name.size() && !isSeparator(name[end]))
            ++end;
        if (end > i)
            take(name.substr(i, end - i), before, leading);
        // Cleared even when the first piece was empty, so in "~A" the piece A is not the leading
        // one and is judged by its "~".
        leading = false;
        if (end >= name.size())
            break;
        before = name[end];
        i = end + 1;
    }
}

} // namespace

namespace mapelement {

// Stored 0x8001 gives 0x1200: class 1 goes to bit 9 and bit 15 to bit 12. A stored 0 gives 0x400,
// not 0, because class value 0 maps to 2.
std::uint32_t unpackAttributes(std::uint32_t s)
{
    std::uint32_t u = 0;
    u |= bits(s, 30, 1) << 4;
    u |= kClassOf[bits(s, 0, 2)] << 9;
    u |= bits(s, 19, 1) << 11;
    u |= bits(s, 15, 4) << 12;
    u |= bits(s, 26, 4) << 16;
    u |= bits(s, 21, 4) << 20;
    u |= bits(s, 25, 1) << 24;
    u |= bits(s, 31, 1) << 25;
    u |= bits(s, 20, 1) << 26;
    u |= bits(s, 14, 1) << 27;
    return u;
}

bool pairAny(std::uint32_t unpacked, unsigned pair) { return bits(unpacked, 12 + 2 * pair, 2) != 0; }

bool pairDirection(std::uint32_t unpacked, unsigned pair, bool forward)
{
    // Pair 2, for example, has its forward flag in bit 16 and the other one in bit 17.
    return bits(unpacked, 12 + 2 * pair + (forward ? 0 : 1), 1) != 0;
}

bool groupFirst(std::uint32_t unpacked, unsigned group)
{
    // Group 1 tests bits 16 and 18 here, and groupSecond() tests bits 17 and 19.
    return bits(unpacked, 12 + 4 * group, 1) || bits(unpacked, 14 + 4 * group, 1);
}

bool groupSecond(std::uint32_t unpacked, unsigned group)
{
    return bits(unpacked, 13 + 4 * group, 1) || bits(unpacked, 15 + 4 * group, 1);
}

bool splitAlternatives(const std::u16string& name, std::vector<std::u16string>& out)
{
    out.clear();
    // The leading "/" is skipped, so the first piece counts here.
    forEachPiece(name, [&](std::u16string piece, char16_t before, bool leading) {
        if (leading || (before != u'/' && before != u'~'))
            out.push_back(std::move(piece));
    });
    return !out.empty();
}

bool splitPrefixes(const std::u16string& name, std::vector<std::u16string>& out)
{
    out.clear();
    forEachPiece(name, [&](std::u16string piece, char16_t before, bool) {
        // Without a leading "/" the first piece has separator 0 and is left out here.
        if (before == u'/')
            out.push_back(std::move(piece));
    });
    return !out.empty();
}

} // namespace mapelement

MapElement::MapElement(MapDatabase* database, const ElementDataHandle& data, std::uint32_t id)
    : m_data(data)
    , m_id(id)
    , m_database(database)
{
}

MapElement::~MapElement()
{
    // The element's pages and pool slot are given back under the map lock.
    MapLockGuard lock;
    // Reset by hand because members are destroyed only after this body ends, when the guard has
    // already let go of the lock.
    m_data = ElementDataHandle();
}

std::uint32_t MapElement::id() { return m_id; }

std::uint8_t MapElement::priority() { return m_data->record.record()[10]; }

std::int32_t MapElement::kind() { return elementKind(m_data->record.record()[11]); }

std::uint32_t MapElement::storedWord() const { return byteio::loadU32(m_data->record.record()); }

const std::u16string& MapElement::name()
{
    if (!m_nameLoaded) {
        // Set before the query, so a name that cannot be read stays empty and is not looked up
        // again.
        m_nameLoaded = true;
        std::u16string text;
        if (m_database->namesQuery(m_data->record.nameOffset(), text))
            TitleCaseCopy(m_name, text.c_str(), text.c_str() + text.size());
        if (!m_name.empty() && m_name[0] == u'/')
            m_name.erase(0, 1);
    }
    return m_name;
}

FloatBox MapElement::boundingBox() { return toFloatBox(*m_data->element->box()); }

std::uint32_t MapElement::pointCount() { return m_data->element->pointCount(); }

FloatPoint MapElement::point(std::uint32_t i) { return toDegrees(m_data->element->pointAt(i)); }

std::uint16_t MapElement::groupNumber() { return m_data->record.group(); }

std::uint32_t MapElement::areaCookie(std::uint32_t level)
{
    // A lookup result of -1 or -2, which federalStateCode() takes as no cookie, becomes 0xFFFFFFFF
    // or 0xFFFFFFFE in this unsigned form.
    const std::uint32_t cookie = std::uint32_t(m_database->lookupAttributeOf(m_id, storedWord()));
    if (level == 0xFFFFFFFFu)
        return cookie;
    return m_database->doParentArea(cookie, level);
}

const std::u16string& MapElement::postalCode()
{
    if (!m_postalCodeLoaded) {
        m_postalCodeLoaded = true;
        m_postalCode.clear();
        // The outcome is not needed: the text was cleared before, and the loaded flag already
        // keeps the lookup from running twice.
        static_cast<void>(m_database->lookupShortTextOf(m_id, storedWord(), m_postalCode));
        if (m_postalCode.size() > kPostalCodeLength)
            m_postalCode.resize(kPostalCodeLength);
    }
    return m_postalCode;
}

bool MapElement::nameAlternatives(std::vector<std::u16string>& out)
{
    return mapelement::splitAlternatives(name(), out);
}

bool MapElement::namePrefixes(std::vector<std::u16string>& out)
{
    // The loaded name has lost its leading "/": split the stored form.
    std::u16string text;
    // Cleared before the query so that a failed read also leaves an empty list.
    out.clear();
    if (!m_database->namesQuery(m_data->record.nameOffset(), text))
        return false;
    std::u16string titled;
    TitleCaseCopy(titled, text.c_str(), text.c_str() + text.size());
    return mapelement::splitPrefixes(titled, out);
}

std::uint32_t MapElement::attributeWord()
{
    MapLockGuard lock;
    return mapelement::unpackAttributes(storedWord());
}

bool MapElement::signposts(std::vector<SignpostEntry>& out)
{
    out.clear();
    // This is bit 25 of the stored word, which unpackAttributes() moves to bit 24. When it is
    // clear, the database is not asked at all.
    if (!(storedWord() & (1u << 25)))
        return false;
    return m_database->signpostsOf(m_id, out);
}

bool MapElement::entryPoints(RetrievalEngine::EntryPointList& out)
{
    return m_database->entryPointsOf(m_id, out);
}

bool MapElement::shapePoints(std::vector<FloatPoint>& out)
{
    out.clear();
    std::vector<IntPoint> points;
    m_data->element->points(points);
    for (const IntPoint& p : points)
        out.push_back(toDegrees(p));
    return !out.empty();
}

double MapElement::length()
{
    std::vector<FloatPoint> points;
    static_cast<void>(shapePoints(points));
    double sum = 0;
    // Sums the n - 1 segments between n points; an element with fewer than two points has length
    // 0.
    for (std::size_t i = 1; i < points.size(); ++i)
        sum += geoDistance(points[i - 1], points[i].x, points[i].y);
    return sum;
}

// Passes when this element's first point is a junction with `otherId`, both carry the needed
// flags, and exactly `target` elements with a flag of the group meet there. This element is tested
// with pair 2g and the other with pair 2g + 1, so group 1 uses C here and D there.
bool MapElement::junctionCheck(unsigned group, std::uint32_t otherId, std::uint32_t target) const
{
    const unsigned own = 2 * group;
    const unsigned theirs = own + 1;
    const std::uint32_t w = mapelement::unpackAttributes(storedWord());
    if (!mapelement::pairAny(w, own) || otherId == 0 || otherId >= 0xFFFFFFFFu)
        return false;

    // Held until the return, since the other element's record and the cursor walk below both read
    // map pages.
    MapLockGuard lock;
    const ElementData other = m_database->elementDataAt(otherId);
    if (!other.element)
        return false;
    const std::uint32_t w2 = mapelement::unpackAttributes(byteio::loadU32(other.record.record()));
    if (!mapelement::pairAny(w2, theirs))
        return false;

    // Only this element's first point can be the junction, while the other element may touch it
    // with either end.
    const IntPoint junction = m_data->element->pointAt(0);
    const std::uint32_t otherLast = other.element->pointCount() - 1;
    const bool atOtherFirst = samePoint(junction, other.element->pointAt(0));
    if (!atOtherFirst && !samePoint(junction, other.element->pointAt(otherLast)))
        return false;
    // The other element needs its pair's lower flag if it starts at the junction and its upper
    // flag if it ends there. One that does both counts as starting there.
    if (!mapelement::pairDirection(w, own, true) || !mapelement::pairDirection(w2, theirs, atOtherFirst))
        return false;

    std::uint32_t count = 0;
    // A box of zero size makes the cursor look only around the junction. The end point tests below
    // are still needed, as an element may pass the box without ending at that point.
    const IntBox at { junction.x, junction.y, junction.x, junction.y };
    for (AreaCursor c = m_database->areaCursor(at); c.isValid(); c.next()) {
        const GeoElement& e = *c.element();
        if (elementKind(c.records().record()[11]) != 1)
            continue;
        const std::uint32_t word = mapelement::unpackAttributes(byteio::loadU32(c.records().record()));
        if (samePoint(junction, e.pointAt(0))) {
            if (mapelement::groupFirst(word, group))
                ++count;
        } else if (samePoint(junction, e.pointAt(e.pointCount() - 1))) {
            if (mapelement::groupSecond(word, group))
                ++count;
        }
    }
    // The match is exact, so more elements than `target` fail as well as fewer. The walk does not
    // leave out this element or the other one, so both can be part of the count.
    return count == target;
}

bool MapElement::junctionCheck1(std::uint32_t otherId) { return junctionCheck(0, otherId, 3); }

bool MapElement::junctionCheck2(std::uint32_t otherId) { return junctionCheck(1, otherId, 3); }

bool MapElement::junctionCheck3(std::uint32_t otherId) { return junctionCheck(2, otherId, 2); }

bool MapElement::houseNumbers(HouseNumberInfo& out)
{
    // `out` is left as it was when the map has no house numbers.
    if (!m_database->doHasHouseNumbers())
        return false;
    return m_database->queryDatasetTables(m_id, out);
}

RetrievalEngine::DriverAssistHandle& MapElement::adasData(RetrievalEngine::DriverAssistHandle& out)
{
    out = m_database->adasOf(m_id);
    return out;
}

std::uint16_t MapElement::countryCode() { return m_database->resultCount(m_id); }

std::uint16_t MapElement::federalStateCode()
{
    const std::int32_t cookie = m_database->lookupAttributeOf(m_id, storedWord());
    // Both values mean that there is no cookie to look up, and the answer is then 0.
    if (cookie == -1 || cookie == -2)
        return 0;
    MapLockGuard lock;
    return m_database->tables().federalStateCodeOf(std::uint32_t(cookie));
}
