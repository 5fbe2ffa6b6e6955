/*
 * Resolves an element and a name, or a ready id, to one molecule and answers questions about it
 * from the map database. Names come first: the entry picked by the id gives the text that a crawl
 * follows to gather the element list, and that list in turn feeds the crossing streets, the house
 * numbers and the located points. Names, texts and the list are filled lazily, so even plain
 * getters change the object, and a reference to the list holds only until the next crawl. Failed
 * reads surface as empty texts, empty lists, false or a point without an element.
 */
#include "mapdata/engine/geomoleculeimpl.h"

#include "foundation/byteio.h"
#include "mapdata/cache/cachebox.h"
#include "mapdata/engine/housenumbertext.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"
#include "mapdata/engine/rtecrawler.h"
#include "mapdata/engine/shapepoints.h"
#include "mapdata/tables/collation.h"
#include "platform/text/wtext.h"

#include <algorithm>
#include <limits>
#include <new>
#include <set>

using RetrievalEngine::HouseNumberRange;
using RetrievalEngine::MoleculeHandle;
using RetrievalEngine::MoleculePoint;

namespace {

// Message boxes name this unit by its path in the source tree.
constexpr const char* kUnitPath = "mapdata/engine/geomoleculeimpl";
// Passed to the message box as a fixed number, so the reported value stays the same when code
// above the crawl moves.
constexpr int kFailedCrawlLine = 237;
constexpr std::uint32_t kNoElement = 0xFFFFFFFFu;
// Tested against the first 32-bit word of an element's index record.
constexpr std::uint32_t kStreetFlag = 0x4000;
// Margin, in map coordinate units, by which a box is widened on each side when neighbours are
// sought.
constexpr std::int32_t kGrowth = 99;
constexpr std::size_t kPriorityByte = 10;
constexpr std::size_t kTypeByte = 11;
// Both bounds are inclusive, and they apply to the molecule itself as well as to the streets it
// crosses.
constexpr std::uint16_t kLowestCrossingClass = 1005;
constexpr std::uint16_t kHighestCrossingClass = 1090;
// Elements of a class below this that lack the requested name become single-element molecules.
constexpr std::uint16_t kSingleElementClassLimit = 1000;

// Overwrites whatever the caller's point held, so an exit without a result never leaves an old
// position in it.
MoleculePoint& noPoint(MoleculePoint& out)
{
    out = MoleculePoint();
    return out;
}

// (0, 0) is the "no common point" answer of commonPoint and commonPointAt; their callers test for
// it with this.
bool isOrigin(const FloatPoint& p) { return pointsEqual(p, FloatPoint { 0.0f, 0.0f }); }

// The shape of an element, read inside the map's query gate side.
std::vector<FloatPoint> shapeOf(MapDatabase& db, std::uint32_t element)
{
    // The gate entry lasts until the function returns, so the points are already in `shape` when
    // the gate is left.
    GateEntry gate(db.gate().query, db.gate().openClose);
    std::vector<FloatPoint> shape;
    if (!db.getShapePoints(element, shape))
        shape.clear();
    return shape;
}

// The first pair of end points of a and b that are exactly equal: a's first
// and last point, each against b's first and last; (0, 0) for none.
FloatPoint commonPoint(const std::vector<FloatPoint>& a, const std::vector<FloatPoint>& b)
{
    // front() and back() are undefined on an empty vector, and a failed shape read arrives here as
    // one.
    if (a.empty() || b.empty())
        return {};
    // When both ends of a are shared, its first point wins.
    for (const FloatPoint& p : { a.front(), a.back() }) {
        if (pointsEqual(p, b.front()) || pointsEqual(p, b.back()))
            return p;
    }
    return {};
}

// Point i of a when it equals b's first or last point; (0, 0) otherwise.
FloatPoint commonPointAt(const std::vector<FloatPoint>& a, std::size_t i, const std::vector<FloatPoint>& b)
{
    if (i >= a.size() || b.empty())
        return {};
    if (pointsEqual(a[i], b.front()) || pointsEqual(a[i], b.back()))
        return a[i];
    return {};
}

// The open check and the read happen under one hold of the map lock. False means that the index is
// closed or has no such record, and callers then treat the element as having no class.
bool indexRecord(MapDatabase& db, std::uint32_t element, RidRecord& record)
{
    MapLockGuard lock;
    return db.index().isOpen() && db.index().record(element, record);
}

// Widens a box by kGrowth on all sides, stopping at the 32-bit limits. Edges 1000 and 2000 become
// 901 and 2099, while a lower edge of INT32_MIN + 50 becomes INT32_MIN. The limit is compared
// before the arithmetic because signed overflow is undefined.
IntBox grown(const IntBox& box)
{
    auto sub = [](std::int32_t v) { return v < INT32_MIN + kGrowth ? INT32_MIN : v - kGrowth; };
    auto add = [](std::int32_t v) { return v > INT32_MAX - kGrowth ? INT32_MAX : v + kGrowth; };
    return { sub(box.lowerX), sub(box.lowerY), add(box.upperX), add(box.upperY) };
}

bool makeHandle(MoleculeHandle& out, GeoMoleculeImpl* molecule)
{
    out = zeb::adopt<MoleculeHandle>(molecule);
    return static_cast<bool>(out);
}

} // namespace

bool readHouseNumberInfo(MapDatabase& database, std::uint32_t element, HouseNumberInfo& info)
{
    GateEntry gate(database.gate().query, database.gate().openClose);
    return database.queryDatasetTables(element, info);
}

// ---------------------------------------------------------------- construction

GeoMoleculeImpl::GeoMoleculeImpl(MapDatabase* database, std::uint32_t id, std::uint32_t language)
    : m_id(id)
    , m_nameKind(std::uint16_t(language & 0xFFFF))
    , m_database(database)
{
}

// Searches the entries twice: first for the text in the language m_nameKind, then for the text in
// any language. A match in the right language therefore beats an earlier one in another. With the
// same text at 0 in language 7 and at 1 in language 9, m_nameKind 9 gives 1, while m_nameKind 5
// gives 0. With `apply`, the second case also changes m_nameKind to 7; without it no member
// changes.
std::int32_t GeoMoleculeImpl::namePosition(std::uint32_t element, const std::u16string& text, bool apply)
{
    std::vector<NameAlternative> entries;
    if (!m_database->readName(element, entries))
        return -1;
    auto found = [&](bool sameLanguage) -> std::int32_t {
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (_wcsicmp(entries[i].text.c_str(), text.c_str()) != 0)
                continue;
            if (sameLanguage && entries[i].language != m_nameKind)
                continue;
            if (apply) {
                m_name = entries[i].text;
                // Entry 0 is the main name, whichever entry matched.
                m_mainName = entries[0].text;
                if (!sameLanguage)
                    m_nameKind = std::uint16_t(entries[i].language);
            }
            return std::int32_t(i);
        }
        return -1;
    };
    const std::int32_t position = found(true);
    return position != -1 ? position : found(false);
}

// Works in three steps: read the element's record, look for a street-flagged representative if the
// element is not one itself, then build the id from the representative and the name's position
// there. m_nameKind must stay the requested language until the last step, so the earlier name
// searches pass apply = false.
GeoMoleculeImpl::GeoMoleculeImpl(
    MapDatabase* database, std::uint32_t element, const std::u16string& text, std::uint32_t language)
    : m_nameKind(std::uint16_t(language & 0xFFFF))
    , m_database(database)
{
    MapDatabase& db = *database;
    std::int32_t position = namePosition(element, text, false);
    // A position the id cannot carry counts as none.
    if (position > std::int32_t(kHighestNameType))
        position = -1;

    IntBox box {};
    std::uint32_t stored = 0;
    std::uint8_t priority = 0;
    int kind = -1;
    std::uint16_t elementClass = 0;
    bool haveElement = false;
    {
        // The values needed later are copied out here, because `data` ends with this block.
        const ElementData data = db.elementDataAt(element);
        if (data.element) {
            haveElement = true;
            box = *data.element->box();
            const std::uint8_t* record = data.record.record();
            stored = byteio::loadU32(record);
            priority = record[kPriorityByte];
            kind = elementKind(record[kTypeByte]);
            elementClass = data.record.group();
        }
    }
    // Without the name there is nothing to crawl by, so the id carries type 15: element 0x123
    // becomes 0xF0000123. The names stay empty.
    if (haveElement && elementClass < kSingleElementClassLimit && position == -1) {
        m_id = element | 0xF0000000u;
        return;
    }

    std::uint32_t representative = element;
    if (haveElement && db.searchFilterCopy().gatherElements == 0 && (stored & kStreetFlag) == 0) {
        // Seek a street-flagged element of the same name, area and postal
        // code among the neighbours of the same kind and priority.
        const std::int32_t area = db.lookupAttribute(element);
        std::u16string shortText;
        if (!db.lookupShortText(element, shortText))
            shortText.clear();
        struct Entry {
            std::uint32_t element;
            IntBox box;
        };
        // A depth-first walk from box to box. Each popped element adds the unvisited neighbours
        // that carry the name, so a flagged element several links away along the chain can still
        // be reached.
        std::vector<Entry> stack { { element, box } };
        std::set<std::uint32_t> visited;
        bool found = false;
        while (!stack.empty() && !found) {
            const Entry top = stack.back();
            stack.pop_back();
            // Marked when popped, not when pushed, so an element can be on the stack twice. That
            // costs a repeated scan but cannot loop for ever, because visited elements are not
            // pushed again.
            visited.insert(top.element);
            // Taken anew for each popped element and held for as long as the cursor is in use.
            MapLockGuard lock;
            for (AreaCursor c = db.areaCursor(grown(top.box)); c.isValid() && !found; c.next()) {
                const std::uint8_t* record = c.records().record();
                if (record[kPriorityByte] != priority || elementKind(record[kTypeByte]) != kind)
                    continue;
                const std::uint32_t candidate = c.position();
                if (namePosition(candidate, text, false) == -1)
                    continue;
                // A neighbour is queued before its street flag is looked at: an unflagged one
                // still serves as a link to the next.
                if (visited.count(candidate) == 0)
                    stack.push_back({ candidate, c.elementBox() });
                const std::uint32_t candidateWord = byteio::loadU32(record);
                std::u16string candidateText;
                // The flag is tested first, which spares unflagged candidates the two lookups. A
                // candidate whose short text cannot be read does not match, even if the starting
                // element's text is empty too.
                if ((candidateWord & kStreetFlag) != 0
                    && db.lookupAttributeOf(candidate, candidateWord) == area
                    && db.lookupShortTextOf(candidate, candidateWord, candidateText)
                    && candidateText == shortText) {
                    representative = candidate;
                    found = true;
                }
            }
        }
    }

    // The type is the name's position in the representative, whose entries
    // moleculeById reads the name from again.
    position = namePosition(representative, text, true);
    // The position has to fit the four type bits next to the 28-bit element id. Element 0x12345
    // with the name at position 2 gives 0x20012345; a name that is missing or beyond position 14
    // gives type 15.
    if (position < 0 || position > std::int32_t(kHighestNameType))
        position = std::int32_t(kSingleElementType);
    m_id = representative | std::uint32_t(position) << 28;
}

bool GeoMoleculeImpl::createMoleculeUncrawled(MoleculeHandle& current, MapDatabase* database,
    const std::u16string& name, std::uint32_t element, std::uint32_t type)
{
    // Emptied before anything can fail, so a false result never leaves the previous molecule in
    // the handle.
    current = MoleculeHandle();
    if (type > kHighestNameType)
        return false;
    auto* molecule
        = new (std::nothrow) GeoMoleculeImpl(database, (element & 0x0FFFFFFFu) | type << 28, 0xFFFF);
    if (!molecule)
        return false;
    // m_mainName stays empty, so the first getName still calls loadNames, which replaces this text
    // with the entry at the id's type. If the entries cannot be read, the text set here stands.
    molecule->m_name = name;
    return makeHandle(current, molecule);
}

bool GeoMoleculeImpl::createMolecule(MoleculeHandle& current, MapDatabase* database, RteCrawler& crawler,
    const std::u16string& name, std::uint32_t element, std::uint32_t type, bool unrestricted)
{
    if (!createMoleculeUncrawled(current, database, name, element, type))
        return false;
    auto* molecule = static_cast<GeoMoleculeImpl*>(current.get());
    // Recorded together with the list, so that getElements can tell under which kind it was
    // crawled.
    molecule->m_elementsKind = database->searchKind();
    if (!crawler.crawl(element, name, molecule->m_elements, unrestricted, molecule->m_elementsKind)) {
        // A partial list is dropped. The molecule remains valid and the result is still true;
        // since an empty list counts as not yet crawled, getElements will try again.
        molecule->m_elements.clear();
        showSourceLineBox(kUnitPath, kFailedCrawlLine);
    }
    return true;
}

// ---------------------------------------------------------------- names and texts

void GeoMoleculeImpl::loadNames()
{
    if (type() == kSingleElementType)
        return;
    std::vector<NameAlternative> entries;
    if (!m_database->readName(representative(), entries) || entries.empty())
        return;
    // A type beyond the entries names nothing: the names stay empty.
    if (type() >= entries.size())
        return;
    m_mainName = entries[0].text;
    m_name = entries[type()].text;
    m_nameKind = std::uint16_t(entries[type()].language);
}

std::u16string GeoMoleculeImpl::getName()
{
    // Either name missing triggers the load, because loadNames fills both together. A
    // single-element molecule has no entry to load, so its names are left as they are.
    if (m_name.empty() || m_mainName.empty())
        loadNames();
    return m_name;
}

std::u16string GeoMoleculeImpl::getMainName()
{
    if (m_mainName.empty())
        loadNames();
    return m_mainName;
}

std::u16string GeoMoleculeImpl::getMarkedName()
{
    // An empty result is not remembered: a molecule without such a name asks the map again on each
    // call.
    if (m_markedName.empty())
        static_cast<void>(m_database->secondaryName(representative(), type(), m_markedName));
    return m_markedName;
}

std::uint16_t GeoMoleculeImpl::getNameKind()
{
    if (m_name.empty() && m_mainName.empty())
        loadNames();
    return m_nameKind;
}

const char16_t* GeoMoleculeImpl::getShortText()
{
    // The "@" set at construction means "not read yet". It is cleared before the lookup, so a
    // failed one leaves an empty text and is not repeated.
    if (m_shortText[0] == u'@') {
        m_shortText[0] = 0;
        std::u16string text;
        if (m_database->lookupShortText(representative(), text)) {
            // The buffer holds 16 units, one of them for the terminator: a text of 20 units is cut
            // to its first 15.
            const std::size_t n = std::min<std::size_t>(text.size(), 15);
            std::copy_n(text.begin(), n, m_shortText);
            m_shortText[n] = 0;
        }
    }
    return m_shortText;
}

std::u16string GeoMoleculeImpl::getClassText()
{
    if (m_classText.empty())
        m_database->typeName(m_classText, getClassCode());
    return m_classText;
}

// Gives 0 when the element has no index record, which lies outside the crossing classes and so
// yields no crossing streets.
std::uint16_t GeoMoleculeImpl::getClassCode()
{
    RidRecord record;
    return indexRecord(*m_database, representative(), record) ? record.group : 0;
}

std::uint32_t GeoMoleculeImpl::getArea(std::uint32_t level)
{
    getName();
    const auto area = std::uint32_t(m_database->lookupAttribute(representative()));
    // 0xFFFFFFFF asks for the element's own area; any other level is resolved through the area's
    // parents.
    if (level == 0xFFFFFFFFu)
        return area;
    return m_database->parentArea(area, level);
}

// ---------------------------------------------------------------- elements

std::vector<std::uint32_t> GeoMoleculeImpl::crawlElements(std::uint32_t searchKind)
{
    std::vector<std::uint32_t> elements;
    if (type() == kSingleElementType) {
        elements.push_back(representative());
        return elements;
    }
    // Loads m_name, which the crawl below follows; a molecule made from an id alone has none yet.
    getName();
    RteCrawler crawler(m_database, nullptr);
    // Kind 0 crawls without restriction, any other kind with it. The kind goes in as an argument,
    // so the map's own setting is not touched.
    if (!crawler.crawl(representative(), m_name, elements, searchKind == 0, searchKind))
        elements.clear();
    return elements;
}

// Returns a reference to the cache, which a later crawl by this method or getCrossingPoint
// overwrites. When the filter starts gathering after a crawl under kind 0, the kinds differ (0
// against 3), so the old list is dropped and crawled again. An empty list is not treated as a
// cached result.
const std::vector<std::uint32_t>& GeoMoleculeImpl::getElements()
{
    const bool gather = m_database->searchFilterCopy().gatherElements != 0;
    const std::uint32_t kind = gather ? 3 : m_database->searchKind();
    if (gather && m_elementsKind != 3)
        m_elements.clear();
    if (m_elements.empty()) {
        m_elements = crawlElements(kind);
        m_elementsKind = kind;
    }
    return m_elements;
}

// Takes both end points of each element, collects what meets them, and keeps one id per
// differently named street. A candidate has to pass the name, class and shared-point tests in turn
// before its names are marked as used.
std::vector<std::uint32_t>& GeoMoleculeImpl::getCrossingStreets(std::vector<std::uint32_t>& out)
{
    out.clear();
    const std::uint16_t ownClass = getClassCode();
    if (ownClass < kLowestCrossingClass || ownClass > kHighestCrossingClass)
        return out;
    MapDatabase& db = *m_database;
    const std::u16string name = getName();
    std::set<std::u16string> usedNames;
    struct Entry {
        std::uint32_t id;
        std::u16string name;
    };
    std::vector<Entry> entries;
    // Walks the cached list itself, so nothing in the body may make this molecule crawl again.
    for (const std::uint32_t e : getElements()) {
        std::vector<FloatPoint> shape;
        if (!db.getShapePoints(e, shape) || shape.empty())
            continue;
        // A shape of one point has a single end, which is then tested once instead of twice.
        std::vector<std::size_t> ends { 0 };
        if (shape.size() > 1)
            ends.push_back(shape.size() - 1);
        for (const std::size_t i : ends) {
            // The elements meeting the end point, gathered under the map lock
            // and looked at after it.
            std::vector<std::uint32_t> candidates;
            {
                const IntPoint p = toIntPoint(shape[i]);
                MapLockGuard lock;
                // A box of zero size asks for whatever lies at this one point. It is only a first
                // selection; the exact comparison of end points follows below.
                for (AreaCursor c = db.areaCursor(IntBox { p.x, p.y, p.x, p.y }); c.isValid(); c.next()) {
                    if (c.position() != e)
                        candidates.push_back(c.position());
                }
            }
            for (const std::uint32_t x : candidates) {
                std::vector<NameAlternative> names;
                if (!db.readName(x, names) || names.empty())
                    continue;
                // An element that carries this molecule's name among its alternatives continues
                // the same street and is no crossing. The comparison is exact, including case.
                if (std::any_of(
                        names.begin(), names.end(), [&](const NameAlternative& n) { return n.text == name; }))
                    continue;
                RidRecord record;
                if (!indexRecord(db, x, record) || record.group < kLowestCrossingClass
                    || record.group > kHighestCrossingClass || usedNames.count(names[0].text) != 0)
                    continue;
                std::vector<FloatPoint> other;
                // Comes before the names are marked, so an element that merely lies near the point
                // does not block a later one of the same name that really meets it.
                if (!db.getShapePoints(x, other) || isOrigin(commonPointAt(shape, i, other)))
                    continue;
                // All alternatives are marked, not just the main name. Once a street named A with
                // the alternative B is in, an element whose main name is B is skipped.
                for (const NameAlternative& n : names)
                    usedNames.insert(n.text);
                const GeoMoleculeImpl crossing(m_database, x, names[0].text, 0xFFFF);
                const std::uint32_t id = crossing.m_id;
                // The constructor may hand over to a flagged neighbour, so different elements can
                // end in the same id.
                if (std::none_of(
                        entries.begin(), entries.end(), [&](const Entry& en) { return en.id == id; }))
                    entries.push_back({ id, names[0].text.substr(0, kCrossingNameLength) });
            }
        }
    }
    // Equal names fall back to the id, which keeps the order definite, also for names that differ
    // only after the cut.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int order = collateCompare(a.name.c_str(), b.name.c_str());
        return order != 0 ? order < 0 : a.id < b.id;
    });
    for (const Entry& entry : entries)
        out.push_back(entry.id);
    return out;
}

// ---------------------------------------------------------------- house numbers

bool GeoMoleculeImpl::hasHouseNumbers()
{
    for (const std::uint32_t e : getElements()) {
        HouseNumberInfo info;
        if (readHouseNumberInfo(*m_database, e, info))
            return true;
    }
    return false;
}

bool GeoMoleculeImpl::hasHouseNumber(const HouseNumber& number)
{
    const std::vector<std::uint32_t>& elements = getElements();
    // Number 0 stands for "no number" and is never found.
    if (elements.empty() || number.number == 0)
        return false;
    for (const std::uint32_t e : elements) {
        HouseNumberInfo info;
        HouseNumberPosition position;
        if (readHouseNumberInfo(*m_database, e, info) && info.contains(number, position))
            return true;
    }
    return false;
}

// Collects the lowest and highest number of each side over all elements. The lows start at the
// largest value and the highs at 0, so a side without numbers is recognised by a low above its
// high.
bool GeoMoleculeImpl::getHouseNumberRange(HouseNumberRange& out)
{
    HouseNumber low[2] = { { 0xFFFFFFFFu, 0 }, { 0xFFFFFFFFu, 0 } };
    HouseNumber high[2] = { { 0, 0 }, { 0, 0 } };
    bool first = true;
    std::uint32_t codes[2] = { 0, 0 };
    for (const std::uint32_t e : getElements()) {
        HouseNumberInfo info;
        if (!readHouseNumberInfo(*m_database, e, info))
            continue;
        const std::uint32_t own[2] = { info.schemeSide1, info.schemeSide2 };
        if (first) {
            // The first element with house-number data sets the scheme of each side; a later one
            // that differs marks that side as mixed. The flags are only ever set here, not
            // cleared.
            codes[0] = own[0];
            codes[1] = own[1];
            first = false;
        } else {
            if (own[0] != codes[0])
                out.mixedSide1 = 1;
            if (own[1] != codes[1])
                out.mixedSide2 = 1;
        }
        const HouseNumberArray* sides[2] = { &info.side1, &info.side2 };
        for (int s = 0; s < 2; ++s) {
            for (const HouseNumber& h : *sides[s]) {
                // Zero entries are left out, or they would become the lowest number.
                if (h.number != 0 && HouseNumber::less(h, low[s]))
                    low[s] = h;
                if (HouseNumber::greater(h, high[s]))
                    high[s] = h;
            }
        }
    }
    // One side with numbers is enough. With 4 and 12 on side 1 and nothing on side 2, the result
    // is 4 to 12 and 0 to 0.
    if (HouseNumber::greater(low[0], high[0]) && HouseNumber::greater(low[1], high[1]))
        return false;
    auto lowest = [](const HouseNumber& h) { return h.number == 0xFFFFFFFFu ? 0u : h.number; };
    out.lowSide1 = lowest(low[0]);
    out.highSide1 = high[0].number;
    out.lowSide2 = lowest(low[1]);
    out.highSide2 = high[1].number;
    return true;
}

bool GeoMoleculeImpl::getHouseNumbers(std::vector<std::u16string>& out)
{
    for (const std::uint32_t e : getElements()) {
        HouseNumberInfo info;
        if (!readHouseNumberInfo(*m_database, e, info))
            continue;
        HouseNumberTexts texts;
        static_cast<void>(elementHouseNumberTexts(info, texts));
        // Appends to what the caller passed in; earlier texts are sorted and merged along with the
        // new ones and count for the result.
        out.insert(out.end(), texts.begin(), texts.end());
    }
    // std::unique removes only adjacent duplicates, so the sort must come first. The order is by
    // code unit, not by value: "10" stands before "9".
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return !out.empty();
}

MoleculePoint& GeoMoleculeImpl::locateHouseNumber(MoleculePoint& out, const HouseNumber& number)
{
    const std::vector<std::uint32_t> elements = getElements();
    if (elements.empty())
        return noPoint(out);
    auto middleOf = [&](std::uint32_t e, const std::vector<FloatPoint>& shape) -> MoleculePoint& {
        if (shape.empty())
            return noPoint(out);
        // The middle by index, not by length: of five points the one at index 2, of two points the
        // last.
        const FloatPoint& p = shape[shape.size() / 2];
        out = { e, p.x, p.y };
        return out;
    };

    // Number 0 skips the search and goes straight to a point for the whole molecule.
    if (number.number != 0) {
        for (const std::uint32_t e : elements) {
            HouseNumberInfo info;
            HouseNumberPosition position;
            if (!readHouseNumberInfo(*m_database, e, info) || !info.contains(number, position))
                continue;
            const std::vector<FloatPoint> shape = shapeOf(*m_database, e);
            // Only distribution 1 is spread along the shape; for other values the middle of the
            // element has to do.
            if (info.distribution != 1)
                return middleOf(e, shape);
            std::vector<FloatPoint> placed;
            ShapePoints points(shape);
            // The count is unsigned but the parameter signed, so it is capped at INT32_MAX to keep
            // the cast from turning negative.
            points.pointsAlong(std::int32_t(std::min<std::uint32_t>(position.count, INT32_MAX)), placed);
            // Rounding may place fewer points than asked for, or none.
            if (placed.empty())
                return middleOf(e, shape);
            // With index 4 and only four points placed, the last of them is taken instead of
            // reading past the end.
            const FloatPoint& p = position.index < placed.size() ? placed[position.index] : placed.back();
            out = { e, p.x, p.y };
            return out;
        }
    }
    if (elements.size() == 1)
        return middleOf(elements[0], shapeOf(*m_database, elements[0]));

    std::vector<std::vector<FloatPoint>> shapes;
    float sumX = 0.0f;
    float sumY = 0.0f;
    std::size_t count = 0;
    for (const std::uint32_t e : elements) {
        // An empty shape is stored too, because `shapes` and `elements` are read by the same index
        // below.
        shapes.push_back(shapeOf(*m_database, e));
        for (const FloatPoint& p : shapes.back()) {
            sumX += p.x;
            sumY += p.y;
            ++count;
        }
    }
    // Averages all shape points alike, so an element with many points pulls the centre towards
    // itself. Without any points the scale is 0, which avoids a division by zero.
    const float scale = count != 0 ? 1.0f / float(count) : 0.0f;
    const FloatPoint centroid { sumX * scale, sumY * scale };
    std::size_t best = 0;
    double bestDistance = std::numeric_limits<double>::max();
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const double d = distanceToPolyline(centroid, shapes[i]);
        // The strict comparison keeps the earlier element on a tie. `best` starts at 0, so it is a
        // valid index even if no distance qualifies.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return middleOf(elements[best], shapes[best]);
}

MoleculePoint& GeoMoleculeImpl::getCrossingPoint(MoleculePoint& out, std::uint32_t otherMoleculeId)
{
    // Both lists are crawled without restriction (kind 3 while the filter
    // gathers elements); the map's search kind stays as it is.
    const std::uint32_t kind = m_database->searchFilterCopy().gatherElements != 0 ? 3 : 0;
    // Replaces the cached list even if one exists, so that both molecules are compared under the
    // same kind.
    m_elements = crawlElements(kind);
    m_elementsKind = kind;
    if (otherMoleculeId == 0 || otherMoleculeId == kNoElement)
        return noPoint(out);
    GeoMoleculeImpl other(m_database, otherMoleculeId, 0);
    // Works on a temporary molecule, whose list is returned directly and not cached.
    const std::vector<std::uint32_t> otherElements = other.crawlElements(kind);
    std::vector<std::vector<FloatPoint>> otherShapes;
    // Read once up front, since each element of this molecule is compared with all of them.
    for (const std::uint32_t f : otherElements)
        otherShapes.push_back(shapeOf(*m_database, f));
    for (const std::uint32_t e : m_elements) {
        const std::vector<FloatPoint> shape = shapeOf(*m_database, e);
        for (const std::vector<FloatPoint>& otherShape : otherShapes) {
            const FloatPoint p = commonPoint(shape, otherShape);
            if (!isOrigin(p)) {
                // The element reported is this molecule's own, the first in list order that shares
                // an end point.
                out = { e, p.x, p.y };
                return out;
            }
        }
    }
    return noPoint(out);
}
