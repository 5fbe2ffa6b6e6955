/*
 * Gathers the connected elements of one street by a flood fill over the spatial index. crawl looks
 * for the name in the start element's text, answers at once for an element that is no line, and
 * otherwise seeds a work stack for walk. walk takes one item at a time, looks up the boxes near it
 * and pushes the neighbours that pass the priority, name and area tests. The visited set both ends
 * the loop and becomes the result, and crawl must set it and m_name up before walk uses them.
 */
#include "mapdata/engine/rtecrawler.h"

#include "foundation/byteio.h"
#include "mapdata/cache/cachebox.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"

namespace {

// Message boxes name this unit by its path in the source tree.
constexpr const char* kCrawlerUnitPath = "mapdata/engine/rtecrawler";
constexpr int kUncarriedPositionLine = 37;
constexpr std::int32_t kCrawlerGrowth = 99;
// Byte offsets into an element's stored record, so a record read here must hold at least 12 bytes.
constexpr std::size_t kCrawlerPriorityByte = 10;
constexpr std::size_t kCrawlerTypeByte = 11;

bool isPathSeparator(char16_t c) { return c == u'/' || c == u'\\' || c == u'~'; }

IntBox grownTo(const IntBox& box)
{
    // Saturating: a box at the edge of the coordinate range stays inside it.
    auto sub = [](std::int32_t v) { return v < INT32_MIN + kCrawlerGrowth ? INT32_MIN : v - kCrawlerGrowth; };
    auto add = [](std::int32_t v) { return v > INT32_MAX - kCrawlerGrowth ? INT32_MAX : v + kCrawlerGrowth; };
    return { sub(box.lowerX), sub(box.lowerY), add(box.upperX), add(box.upperY) };
}

// What the restricted walk compares a neighbour with: the start element's
// area, its parents and its postal code.
struct Restriction {
    // 0 lets every neighbour pass; 1 to 3 are the search kinds.
    std::uint32_t kind = 0;
    std::int32_t area = -1;
    // Stays -1 without dataset tables, which passes then treats like a level below 21.
    std::int32_t areaLevel = -1;
    std::uint32_t parent2 = 0;
    std::uint32_t parent20 = 0;
    std::u16string text;
};

} // namespace

RteCrawler::RteCrawler(MapDatabase* database, std::set<std::uint32_t>* seenSet)
    : m_database(database)
    , m_seenSet(seenSet)
{
}

// Accepts a hit only when separators or the text's ends enclose it, then counts the '/' and '\'
// before it. '~' bounds a name but is not counted: in "A/B~C\D", both B and C give 1 and D gives
// 2.
std::int32_t RteCrawler::namePosition(const std::u16string& text, const std::u16string& name)
{
    if (name.empty())
        return -1;
    std::size_t from = 0;
    for (;;) {
        const std::size_t at = text.find(name, from);
        if (at == std::u16string::npos)
            return -1;
        const std::size_t end = at + name.size();
        if ((at == 0 || isPathSeparator(text[at - 1]))
            && (end == text.size() || isPathSeparator(text[end]))) {
            std::int32_t position = 0;
            // Starts at 1 so that a leading separator does not shift the count.
            for (std::size_t i = 1; i < at; ++i) {
                if (text[i] == u'/' || text[i] == u'\\')
                    ++position;
            }
            return position;
        }
        from = end;
    }
}

std::int32_t RteCrawler::positionAtOffset(std::uint32_t nameOffset, const std::u16string& name)
{
    // A failed read gives -2, negative like "not carried", so walk's single test for q < 0 drops
    // both.
    std::u16string text;
    if (!m_database->namesQuery(nameOffset, text))
        return kUnreadable;
    return namePosition(text, name);
}

std::int32_t RteCrawler::nameIndex(std::uint32_t element, const std::u16string& name)
{
    MapLockGuard lock;
    RidRecord record;
    if (!m_database->index().isOpen() || !m_database->index().record(element, record))
        return kUnreadable;
    return positionAtOffset(record.nameOffset, name);
}

void RteCrawler::seenInsert(std::set<std::uint32_t>& seen, std::uint32_t element, std::int32_t namePosition)
{
    // The message box only reports; the element is inserted all the same.
    if (namePosition >= kFirstUncarriedPosition)
        showSourceLineBox(kCrawlerUnitPath, kUncarriedPositionLine);
    seen.insert(element);
}

bool RteCrawler::crawl(
    std::uint32_t element, const std::u16string& name, std::vector<std::uint32_t>& out, bool unrestricted)
{
    return crawl(element, name, out, unrestricted, m_database->searchKind());
}

bool RteCrawler::crawl(std::uint32_t element, const std::u16string& name, std::vector<std::uint32_t>& out,
    bool unrestricted, std::uint32_t searchKind)
{
    if (name.empty())
        return false;
    // From here on a false return leaves out empty.
    out.clear();
    IntBox box {};
    std::uint32_t nameOffset = 0;
    std::uint8_t priority = 0;
    std::uint8_t letter = 0;
    {
        const ElementData data = m_database->elementDataAt(element);
        if (!data.element)
            return false;
        // Copied by value, because data is gone when the walk starts.
        box = *data.element->box();
        nameOffset = data.record.nameOffset();
        priority = data.record.record()[kCrawlerPriorityByte];
        letter = data.record.record()[kCrawlerTypeByte];
    }
    const std::int32_t position = positionAtOffset(nameOffset, name);
    if (position == -1)
        return false;
    if (elementKind(letter) != 1) {
        out.push_back(element);
        return true;
    }
    m_name = name;
    m_visited.clear();
    WorkStack stack;
    stack.push_back({ element, position, box });
    m_priority = priority;
    walk(stack, priority, unrestricted, searchKind);
    out.assign(m_visited.begin(), m_visited.end());
    return true;
}

void RteCrawler::walk(WorkStack& stack, std::uint8_t priority, bool unrestricted, std::uint32_t searchKind)
{
    if (stack.empty())
        return;
    MapDatabase& db = *m_database;
    Restriction r;
    if (!unrestricted && searchKind >= 1 && searchKind <= 3) {
        MapLockGuard lock;
        // The start must be read before the loop pops it.
        const std::uint32_t start = stack.back().element;
        r.kind = searchKind;
        r.area = db.lookupAttribute(start);
        if (!db.lookupShortText(start, r.text))
            r.text.clear();
        r.parent2 = db.doParentArea(std::uint32_t(r.area), 2);
        if (searchKind == 3) {
            r.areaLevel = db.doHasDatasetTables() ? db.tables().areaLevel(std::uint32_t(r.area)) : -1;
            r.parent20 = db.doParentArea(std::uint32_t(r.area), 20);
        }
    }
    // Whether a neighbour with this stored attribute word may join.
    auto passes = [&](std::uint32_t x, std::uint32_t storedWord) {
        if (r.kind == 0)
            return true;
        const std::int32_t area = db.lookupAttributeOf(x, storedWord);
        if (r.kind == 1)
            return db.doParentArea(std::uint32_t(area), 2) == r.parent2;
        std::u16string text;
        if (!db.lookupShortTextOf(x, storedWord, text) || text != r.text)
            return false;
        if (r.kind == 2)
            return true;
        // At level 20 the area itself must match, at 22 the level 20 parent, and at 21 or above 22
        // the level 2 parent.
        if (r.areaLevel < 21)
            return area == r.area;
        if (r.areaLevel == 22)
            return db.doParentArea(std::uint32_t(area), 20) == r.parent20;
        return db.doParentArea(std::uint32_t(area), 2) == r.parent2;
    };

    while (!stack.empty()) {
        const WorkItem item = stack.back();
        stack.pop_back();
        // An element can be on the stack twice, since it counts as visited only once popped; the
        // second time nothing is added to the search's set.
        if (m_visited.insert(item.element).second && m_seenSet)
            seenInsert(*m_seenSet, item.element, item.namePosition);
        // Taken anew for each item and after seenInsert, so walk's own lock is not held while a
        // message box is up.
        MapLockGuard lock;
        for (AreaCursor c = db.areaCursor(grownTo(item.box)); c.isValid(); c.next()) {
            const std::uint8_t* record = c.records().record();
            if (record[kCrawlerPriorityByte] != priority)
                continue;
            const std::uint32_t x = c.position();
            const std::int32_t q = positionAtOffset(c.records().nameOffset(), m_name);
            // The attribute lookups in passes come last, so they run only for unvisited elements
            // that carry the name.
            if (q < 0 || m_visited.count(x) != 0 || !passes(x, byteio::loadU32(record)))
                continue;
            stack.push_back({ x, q, c.elementBox() });
        }
    }
}
