/*
 * Collects name records from a map and turns them into the two sorted groups that a name search
 * delivers. A matcher, for streets or for points of interest, first rebuilds a NameCandidates
 * under the map lock, empties the old records and, once the walk is done, notes which box and kind
 * of search they belong to. buildGroups then works on those records alone: it filters them,
 * compares names through the folding helpers, gives distances and sorts. Because it copies what it
 * takes, one candidate list can serve several filters without reading the map again.
 */
#include "mapdata/engine/namematch.h"

#include "foundation/byteio.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"
#include "mapdata/engine/recordcursor.h"
#include "mapdata/tables/collation.h"
#include "platform/text/codepage.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <cfloat>

// Swapping with an empty vector gives the record memory back, which a plain clear of the vector
// would keep. The id bounds return to their inverted start values, so the first id entered becomes
// both lowest and highest.
void NameCandidates::clear()
{
    box = {};
    std::vector<NameRecord>().swap(records);
    lowestId = 0xFFFFFFFF;
    highestId = 0;
    pointSearch = 0;
    poiSearch = 0;
    code = 0;
}

namespace namematch {

namespace {

constexpr std::size_t kReserve = 50000;
// Point-of-interest records: class at byte 2, name in bytes 4 to 67, element
// id at byte 68, language at byte 72.
constexpr std::size_t kPoiNameOffset = 4;
constexpr std::size_t kPoiNameEnd = 68;
// The last field read is the two-byte language at byte 72, so a record needs 74 bytes. The same
// number is the stride of the copied records in collectPoiCandidates.
constexpr std::size_t kPoiRecordSize = 74;

std::u16string upperCase(std::u16string text)
{
    for (char16_t& c : text)
        c = towupper(c);
    return text;
}

void enterId(NameCandidates& out, std::uint32_t id)
{
    out.highestId = std::max(out.highestId, id);
    out.lowestId = std::min(out.lowestId, id);
}

// The record of a street element at the cursor, its name still empty.
NameRecord prototypeAt(const AreaCursor& cursor)
{
    NameRecord record;
    record.key = cursor.position();
    record.type = cursor.records().group();
    record.position = toDegrees(cursor.elementBox().center());
    return record;
}

// The tests of the box search after the street test: radius, area cookie,
// second text. `lastCookie` remembers the cookie that passed last.
struct ElementTests {
    // Holds a reference to the search area, so it must not outlive it. The centre is in degrees,
    // and the second text is upper-cased once here instead of once per element.
    MapDatabase& map;
    const SearchArea& area;
    FloatPoint centre;
    std::u16string upperText;
    bool haveLast = false;
    std::int32_t lastCookie = 0;

    bool passes(const AreaCursor& cursor, const FloatPoint& position, const std::u16string& name)
    {
        // Distance counts from the centre of the element's box, not from its nearest point.
        // Without the point-search flag the cursor's box alone bounds the search.
        if (area.pointSearch
            && greatCircleDistance(centre.x, centre.y, position.x, position.y) > double(area.radius))
            return false;
        if (!area.areaIds.empty()) {
            const std::int32_t cookie
                = map.lookupAttributeOf(cursor.position(), byteio::loadU32(cursor.records().record()));
            // Neighbouring elements with the same cookie skip the binary search. Only a cookie
            // that passed is remembered, so a refused one is looked up again. haveLast keeps the
            // initial 0 from being taken for a cookie that passed. The id list must be sorted
            // ascending as unsigned numbers.
            if (!haveLast || cookie != lastCookie) {
                if (!std::binary_search(area.areaIds.begin(), area.areaIds.end(), std::uint32_t(cookie)))
                    return false;
                lastCookie = cookie;
                haveLast = true;
            }
        }
        if (!area.secondText.empty()) {
            std::u16string plain = name;
            // Leading separators are dropped, then the whole remainder must equal the text:
            // "/MAIN" matches "MAIN", but "MAIN/SIDE" does not. The name itself is compared as
            // stored, without upper-casing.
            while (!plain.empty() && (plain[0] == u'/' || plain[0] == u'\\' || plain[0] == u'~'))
                plain.erase(0, 1);
            if (plain != upperText)
                return false;
        }
        return true;
    }
};

bool readElementName(MapDatabase& map, const AreaCursor& cursor, std::u16string& name)
{
    // The two highest offsets, 0xFFFFFFFE and 0xFFFFFFFF, are treated as no name and never reach
    // the name lookup.
    const std::uint32_t offset = cursor.records().nameOffset();
    if (offset >= 0xFFFFFFFEu)
        return false;
    return map.namesQuery(offset, name);
}

char16_t foldChar(char16_t c)
{
    if (c < 0x100)
        return char16_t(collation::foldTable()[c]);
    return towupper(c);
}

// An "E" after "A", "O" or "U", or an "S" after "S": a letter of a spelt-out
// umlaut or sharp s that the other text may lack.
bool optionalLetter(char16_t previous, char16_t current)
{
    // Both characters must already be folded, since only capitals are tested.
    if (current == u'E')
        return previous == u'A' || previous == u'O' || previous == u'U';
    return current == u'S' && previous == u'S';
}

} // namespace

bool passesFilter(const NameRecord& record, const SearchFilter& filter)
{
    if (!filter.passes(record.type))
        return false;
    return !(record.secondFlag && filter.refuseFlagged);
}

void giveDistance(NameRecord& record, const SearchFilter& filter, const FloatPoint& centre,
    const std::vector<FloatPoint>& polyline)
{
    // The type is compared as a signed number, so types from 0x8000 up are negative and get a
    // distance too. A record turned away here keeps its -1, which deliveredBefore sorts behind the
    // measured ones.
    if (!filter.distanceForLowTypes || std::int16_t(record.type) >= 1000)
        return;
    const double d = polyline.size() < 2
        ? greatCircleDistance(centre.x, centre.y, record.position.x, record.position.y)
        : distanceToPolyline(record.position, polyline);
    record.distance = float(d);
}

bool acceptSearchElement(const std::uint8_t* record) { return MapDatabase::isStreetRecord(record); }

// Cuts the name in one pass, reusing one record whose flags and word number change at each
// separator. "MAIN\~HAUPT/B5" gives MAIN (word 0), HAUPT (word 0, second flag) and B5 (word 1,
// first flag); with alternativeForms set it gives HAUPT alone. The id bounds are widened even when
// no word is taken.
void splitNameForms(
    bool alternativeForms, const std::u16string& name, const NameRecord& prototype, NameCandidates& out)
{
    enterId(out, prototype.key);
    NameRecord hit = prototype;
    hit.alternative = 0;
    hit.firstFlag = 0;
    hit.secondFlag = 0;
    hit.distance = -1.0f;
    std::size_t i = 0;
    bool alternative = false;
    bool afterBackslashTilde = false;
    // Leading marks are read in the fixed order "/", "\", "~" and do not raise the word number, so
    // the first word is always 0. Here both flags can be set together, while inside the loop each
    // separator clears the other's flag.
    if (i < name.size() && name[i] == u'/') {
        hit.firstFlag = 1;
        ++i;
    }
    if (i < name.size() && name[i] == u'\\') {
        hit.secondFlag = 1;
        ++i;
    }
    if (i < name.size() && name[i] == u'~') {
        alternative = true;
        afterBackslashTilde = true;
        ++i;
    }
    for (;;) {
        std::size_t end = name.find_first_of(u"/\\~", i);
        if (end == std::u16string::npos)
            end = name.size();
        // A form after a bare "~" is left out of the main words, but one after "\~" belongs to
        // both selections. "MAIN~HAUPT" therefore yields only MAIN when alternativeForms is clear.
        const bool take = alternativeForms ? alternative : (!alternative || afterBackslashTilde);
        // An empty word adds no record but still uses up a number: in "A//B", A is word 0 and B is
        // word 2.
        if (end > i && take) {
            hit.name.assign(name, i, end - i);
            out.records.push_back(hit);
        }
        if (end >= name.size())
            break;
        const char16_t separator = name[end];
        i = end + 1;
        if (separator == u'/') {
            hit.firstFlag = 1;
            hit.secondFlag = 0;
            alternative = afterBackslashTilde = false;
            ++hit.alternative;
        } else if (separator == u'\\') {
            hit.secondFlag = 1;
            hit.firstFlag = 0;
            // An alternative form keeps the number of the word it belongs to, so only a "\"
            // without "~" counts up.
            if (i < name.size() && name[i] == u'~') {
                ++i;
                alternative = afterBackslashTilde = true;
            } else {
                alternative = afterBackslashTilde = false;
                ++hit.alternative;
            }
        } else {
            alternative = true;
            afterBackslashTilde = false;
        }
    }
}

std::size_t chunkPoints(std::int32_t radius)
{
    if (radius <= 200)
        return 25;
    if (radius <= 2000)
        return 35;
    if (radius <= 5000)
        return 80;
    if (radius <= 20000)
        return 100;
    return 120;
}

// Each chunk but the last takes one point more than the step, so the segment between two chunks is
// not lost. With 60 points and radius 100 the step is 25: the chunks are {0, 26} and {25, 35}.
std::vector<std::pair<std::size_t, std::size_t>> routeChunks(std::size_t count, std::int32_t radius)
{
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    std::size_t n = chunkPoints(radius);
    for (std::size_t s = 0; s < count; s += n) {
        if (s + 2 * n < count) {
            chunks.emplace_back(s, n + 1);
        } else {
            // The last chunk takes all the remaining points, at most twice the step, which avoids
            // a tiny leftover chunk. Setting n to that number also ends the loop, as s then
            // reaches count.
            n = count - s;
            chunks.emplace_back(s, n);
        }
    }
    return chunks;
}

IntBox chunkBox(const FloatPoint* points, std::size_t count, std::int32_t radius)
{
    // Starts inverted so that the first point sets all four sides; the chunk must therefore hold
    // at least one point.
    FloatBox box { FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX };
    for (std::size_t i = 0; i < count; ++i) {
        box.lowerX = std::min(box.lowerX, points[i].x);
        box.lowerY = std::min(box.lowerY, points[i].y);
        box.upperX = std::max(box.upperX, points[i].x);
        box.upperY = std::max(box.upperY, points[i].y);
    }
    // Every side widened: an element beside any stretch of the chunk counts.
    const FloatPoint lower = metresToDegrees(box.lowerX, box.lowerY, -radius, -radius);
    const FloatPoint upper = metresToDegrees(box.upperX, box.upperY, radius, radius);
    return toIntBox({ lower.x, lower.y, upper.x, upper.y });
}

FloatPoint scalePoint(const FloatPoint& p, float factor) { return { p.x * factor, p.y * factor }; }

void matchStreetName(MapDatabase& map, NameCandidates& out, const SearchArea& area)
{
    MapLockGuard lock;
    out.records.clear();
    out.records.reserve(kReserve);
    out.lowestId = 0xFFFFFFFF;
    out.highestId = 0;

    // Used by the box branch only; the route branch tests the distance to the polyline instead.
    ElementTests tests { map, area, toDegrees(area.box.center()), upperCase(area.secondText) };
    std::u16string name;
    if (area.shapePoints.empty()) {
        for (AreaCursor c = map.areaCursor(area.box); c.isValid(); c.next()) {
            // The name is read before the other tests because the second-text test needs it.
            if (!acceptSearchElement(c.records().record()) || !readElementName(map, c, name))
                continue;
            NameRecord prototype = prototypeAt(c);
            if (!tests.passes(c, prototype.position, name))
                continue;
            splitNameForms(false, name, prototype, out);
        }
    } else {
        // Along a route: small boxes chunk by chunk; an element met by two
        // chunks is entered once.
        std::vector<std::uint32_t> entered;
        const std::vector<FloatPoint>& route = area.shapePoints;
        for (const auto& [first, count] : routeChunks(route.size(), area.radius)) {
            const FloatPoint* points = route.data() + first;
            for (AreaCursor c = map.areaCursor(chunkBox(points, count, area.radius)); c.isValid(); c.next()) {
                if (!acceptSearchElement(c.records().record()))
                    continue;
                NameRecord prototype = prototypeAt(c);
                // Only this chunk's stretch is measured. An element refused here may still pass in
                // a later chunk, so its id is entered only after this test.
                if (distanceToPolyline(prototype.position, { points, count }) > double(area.radius))
                    continue;
                // The list stays sorted because each id is inserted at its lower bound, which
                // keeps this search valid.
                const auto at = std::lower_bound(entered.begin(), entered.end(), prototype.key);
                if (at != entered.end() && *at == prototype.key)
                    continue;
                entered.insert(at, prototype.key);
                if (readElementName(map, c, name))
                    splitNameForms(false, name, prototype, out);
            }
        }
    }
    // The reservation of 50000 records avoids regrowth during the walk; this asks for the unused
    // part back before the candidates are kept.
    out.records.shrink_to_fit();
    out.box = area.box;
    out.pointSearch = area.pointSearch;
    out.poiSearch = 0;
}

std::u16string poiRecordName(const std::uint8_t* record, std::size_t size)
{
    if (size <= kPoiNameOffset)
        return {};
    // A name that fills all 64 bytes has no zero byte, so the end bound stops the scan.
    const std::size_t end = std::min(size, kPoiNameEnd);
    std::size_t n = 0;
    while (kPoiNameOffset + n < end && record[kPoiNameOffset + n] != 0)
        ++n;
    return platform::toWide(
        std::string_view(reinterpret_cast<const char*>(record + kPoiNameOffset), n), CP_ACP);
}

void collectPoiCandidates(MapDatabase& map, NameCandidates& out, const IntBox& box, std::uint16_t code)
{
    MapLockGuard lock;
    out.records.clear();
    out.lowestId = 0xFFFFFFFF;
    out.highestId = 0;
    // The records are copied out under the tables' lock; the element lookups
    // below take it again one at a time.
    std::vector<std::uint8_t> bytes;
    std::size_t count = 0;
    {
        ScopedLockGuard tables(map.tables().lock());
        const FsrTable& pois = map.tables().globalPois();
        if (pois.isOpen()) {
            for (FsrCursor c = pois.recordAt(0); c.valid(); c.next()) {
                const ByteSpan r = c.record();
                if (r.size < kPoiRecordSize)
                    continue;
                // Only the first 74 bytes are kept, even of a longer record, so the loop below can
                // find record i at i * 74.
                bytes.insert(bytes.end(), r.data, r.data + kPoiRecordSize);
                ++count;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* r = bytes.data() + i * kPoiRecordSize;
        NameRecord record;
        record.key = byteio::loadU32(r + 68);
        if (code != 0 && map.resultCount(record.key) != code)
            continue;
        record.name = poiRecordName(r, kPoiRecordSize);
        record.type = byteio::loadU16(r + 2);
        record.language = std::int16_t(byteio::loadU16(r + 72));
        // Tests the language as unsigned, unlike the signed field above: 0xFFFF is stored as -1
        // but does not set the flag.
        record.secondFlag = byteio::loadU16(r + 72) < 100 ? 1 : 0;
        const ElementData data = map.elementDataAt(record.key);
        // A record whose element or box is not found is still entered, with its position left at
        // 0, 0.
        if (data.element && data.element->box())
            record.position = toDegrees(data.element->box()->center());
        out.records.push_back(std::move(record));
    }
    out.box = box;
    out.poiSearch = 1;
    out.code = code;
}

// Walks both texts with separate indexes and passes over optional letters on either side before
// comparing. For the filter "STRASSE" and the name "STRASE", the filter's second S is skipped and
// the rest matches. The first characters must agree, as no optional letter can stand there.
bool foldedStartsWith(const std::u16string& name, const std::u16string& filter)
{
    if (filter.empty())
        return true;
    if (name.empty() || foldChar(name[0]) != foldChar(filter[0]))
        return false;
    std::size_t i = 1;
    std::size_t j = 1;
    while (i < name.size() && j < filter.size()) {
        const char16_t f = foldChar(filter[j]);
        // Looks at the true neighbour in the text, even if that one was skipped itself, so each S
        // after the first in a run is passed over.
        if (optionalLetter(foldChar(filter[j - 1]), f)) {
            ++j;
            continue;
        }
        const char16_t n = foldChar(name[i]);
        if (optionalLetter(foldChar(name[i - 1]), n)) {
            ++i;
            continue;
        }
        if (n != f)
            return false;
        ++i;
        ++j;
    }
    return j == filter.size();
}

bool foldedContainsLater(const std::u16string& name, const std::u16string& filter)
{
    if (name.size() < 2)
        return false;
    // Tries each later position, not just word starts: "KINGSTREET" holds "STREET" at position 4.
    // Position 0 is left to foldedStartsWith.
    for (std::size_t i = 1; i < name.size(); ++i) {
        if (foldedStartsWith(name.substr(i), filter))
            return true;
    }
    return false;
}

bool deliveredBefore(const NameRecord& a, const NameRecord& b)
{
    const bool aKnown = a.distance >= 0.0f;
    const bool bKnown = b.distance >= 0.0f;
    // Must come before the distances are compared, or the -1 of an unmeasured record would sort as
    // the nearest.
    if (aKnown != bKnown)
        return aKnown;
    if (aKnown && a.distance != b.distance)
        return a.distance < b.distance;
    if (a.firstFlag != b.firstFlag)
        return a.firstFlag == 0;
    const int byName = collateCompare(a.name.c_str(), b.name.c_str());
    if (byName != 0)
        return byName < 0;
    return a.key < b.key;
}

void buildGroups(const std::vector<NameRecord>& records, const SearchFilter& filter,
    const std::u16string& nameFilter, const IntBox& box, const std::vector<FloatPoint>& polyline,
    std::vector<NameRecord>& firstGroup, std::vector<NameRecord>& secondGroup)
{
    firstGroup.clear();
    secondGroup.clear();
    for (const NameRecord& r : records) {
        if (!passesFilter(r, filter))
            continue;
        // A record lands in one group at most, the first having priority. An empty name filter
        // matches here, so every record that passes the filter then goes to the first group.
        if (foldedStartsWith(r.name, nameFilter))
            firstGroup.push_back(r);
        else if (filter.laterMatches && foldedContainsLater(r.name, nameFilter))
            secondGroup.push_back(r);
    }
    const FloatPoint centre = toDegrees(box.center());
    // Distances go into the copies, leaving the candidates untouched, and must be set before the
    // sorts that compare them.
    for (NameRecord& r : firstGroup)
        giveDistance(r, filter, centre, polyline);
    for (NameRecord& r : secondGroup)
        giveDistance(r, filter, centre, polyline);
    std::sort(firstGroup.begin(), firstGroup.end(), deliveredBefore);
    std::sort(secondGroup.begin(), secondGroup.end(), deliveredBefore);
}

} // namespace namematch
