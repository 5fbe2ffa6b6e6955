/*
 * Walks the results of molecule searches one at a time. The area search reads the names of each
 * element in a box, the table and point-of-interest searches take name records from a GroupQueue,
 * and PoiCursorSearch steps through matching records of the global table. Each search's
 * constructor already moves to the first result, so a caller reads current before it calls next.
 * The groups come from the database's search state, which searches share and refill when it holds
 * other candidates.
 */
#include "mapdata/engine/moleculesearch.h"

#include "foundation/byteio.h"
#include "mapdata/engine/geomoleculeimpl.h"
#include "mapdata/engine/mapdatabase.h"
#include "mapdata/engine/maplock.h"
#include "mapdata/engine/rtecrawler.h"
#include "mapdata/tables/collation.h"
#include "platform/text/codepage.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr std::size_t kPoiKeySize = 68;
constexpr std::size_t kPoiKeyText = 64;
// Past the first 68 bytes a 32-bit key is read at 68 and a 16-bit language at 72, so a record
// needs 68 + 4 + 2 = 74 bytes before both can be read.
constexpr std::size_t kPoiRecordSize = 74;

} // namespace

// ---------------------------------------------------------------- group queue

namespace moleculesearch {

void GroupQueue::assign(std::vector<NameRecord> first, std::vector<NameRecord> second)
{
    m_first = std::move(first);
    m_second = std::move(second);
    m_next = 0;
}

// Treats both lists as one row, the first ahead of the second. With two records in the first list
// and m_next at 3, the answer is entry 1 of the second. The pointer stays good until the next
// assign.
const NameRecord* GroupQueue::peek() const
{
    if (m_next < m_first.size())
        return &m_first[m_next];
    const std::size_t i = m_next - m_first.size();
    return i < m_second.size() ? &m_second[i] : nullptr;
}

const NameRecord* GroupQueue::take()
{
    const NameRecord* record = peek();
    if (record)
        ++m_next;
    return record;
}

} // namespace moleculesearch

// ---------------------------------------------------------------- base

MoleculeSearch::MoleculeSearch(MapDatabase* database, bool noCrawl)
    : m_crawler(new (std::nothrow) RteCrawler(database, &m_seenSet))
    , m_database(database)
    , m_noCrawl(noCrawl ? 1 : 0)
{
}

MoleculeSearch::~MoleculeSearch() = default;

RetrievalEngine::MoleculeHandle& MoleculeSearch::current(RetrievalEngine::MoleculeHandle& out)
{
    out = m_current;
    return out;
}

// ---------------------------------------------------------------- molecules

RetrievalEngine::MoleculeHandle moleculeByName(
    MapDatabase* database, std::uint32_t key, const std::u16string& name, std::uint16_t language)
{
    return zeb::adopt<RetrievalEngine::MoleculeHandle>(
        new (std::nothrow) GeoMoleculeImpl(database, key, name, language));
}

bool MoleculeSearch::createMolecule(
    const std::u16string& name, std::uint32_t id, std::uint32_t type, bool unrestricted)
{
    // The crawler is allocated without throwing, so it may be null; the uncrawled form below does
    // not need it.
    if (!m_crawler)
        return false;
    return GeoMoleculeImpl::createMolecule(m_current, m_database, *m_crawler, name, id, type, unrestricted);
}

bool MoleculeSearch::createMoleculeUncrawled(const std::u16string& name, std::uint32_t id, std::uint32_t type)
{
    return GeoMoleculeImpl::createMoleculeUncrawled(m_current, m_database, name, id, type);
}

// ---------------------------------------------------------------- area search

AreaMoleculeSearch::AreaMoleculeSearch(MapDatabase* database, const SearchArea& area)
    : MoleculeSearch(database, false)
    , m_filter(area.filter)
{
    m_areaElements = database->areaCursor(area.box);
    passOverFiltered();
    m_seenSet.clear();
    next();
}

// Leaves the cursor on the nearest element whose group the filter passes, or at its end. An
// element that passes is not stepped over, so next must step first.
void AreaMoleculeSearch::passOverFiltered()
{
    MapLockGuard lock;
    while (m_areaElements.isValid() && !m_filter.passes(m_areaElements.records().group()))
        m_areaElements.next();
}

// Splits the element's name text at slash, backslash and tilde and keeps the parts in order. Empty
// parts are dropped, and so is a part that follows a tilde, unless that tilde opens the text:
// "A/B~C/D" gives A, B and D, and "~A/B" gives A and B. An offset of 0xFFFFFFFE or above, or a
// failed query, leaves no names.
void AreaMoleculeSearch::readNames()
{
    m_pendingNames.clear();
    m_pendingFront = 0;
    const std::uint32_t offset = m_areaElements.records().nameOffset();
    std::u16string text;
    if (offset >= 0xFFFFFFFEu || !m_database->namesQuery(offset, text))
        return;
    std::size_t i = 0;
    if (!text.empty() && text[0] == u'~')
        i = 1;
    bool afterTilde = false;
    for (;;) {
        std::size_t end = text.find_first_of(u"/\\~", i);
        if (end == std::u16string::npos)
            end = text.size();
        if (end > i && !afterTilde)
            m_pendingNames.push_back(text.substr(i, end - i));
        if (end >= text.size())
            break;
        afterTilde = text[end] == u'~';
        i = end + 1;
    }
}

// Uses up the pending names of the element under the cursor before stepping on. The first call
// finds none pending, so it reads the names where the cursor stands and goes round again.
bool AreaMoleculeSearch::next()
{
    while (m_areaElements.isValid()) {
        const std::uint32_t element = m_areaElements.position();
        while (m_pendingFront < m_pendingNames.size()) {
            const std::u16string name = m_pendingNames[m_pendingFront++];
            // Passes over a name equal to the one tried just before it, and elements in the seen
            // set, which the crawler shares. The index still counts up, so it stays the name's
            // position among the element's names: for A, A, B the last has 2.
            if (name == m_currentName || m_seenSet.count(element) != 0) {
                ++m_nameIndex;
                continue;
            }
            m_currentName = name;
            // A name past the positions a molecule id carries makes none.
            if (!name.empty() && createMolecule(name, element, m_nameIndex++, true))
                return true;
            if (name.empty())
                ++m_nameIndex;
        }
        // The first element is read where the cursor stands; every later one
        // after a step.
        if (m_started) {
            // passOverFiltered takes the re-entrant map lock again, so the step and the filtering
            // run under one hold.
            MapLockGuard lock;
            m_areaElements.next();
            passOverFiltered();
        }
        m_started = true;
        m_nameIndex = 0;
        m_currentName.clear();
        m_pendingNames.clear();
        m_pendingFront = 0;
        if (m_areaElements.isValid())
            readNames();
    }
    m_current = {};
    return false;
}

// ---------------------------------------------------------------- table searches

namespace {

// The groups of a table search from the map's search state; `refill` runs
// (with the state's lock released) when `holds` says the state has other
// candidates.
template <class Holds, class Refill>
void groupsFromState(
    MapDatabase& map, const SearchArea& area, Holds holds, Refill refill, moleculesearch::GroupQueue& groups)
{
    SearchState& state = map.searchState();
    std::vector<NameRecord> first;
    std::vector<NameRecord> second;
    {
        ScopedLockGuard lock(state.lock);
        if (holds(state)) {
            namematch::buildGroups(
                state.records, area.filter, area.nameFilter, area.box, area.shapePoints, first, second);
            groups.assign(std::move(first), std::move(second));
            return;
        }
    }
    // The refill works on a local set without the state's lock, so it does not hold up other
    // searches. The state is then overwritten and the groups built under one hold, so they come
    // from this search's records even when another thread refilled the state meanwhile.
    NameCandidates fresh;
    refill(fresh);
    ScopedLockGuard lock(state.lock);
    static_cast<NameCandidates&>(state) = std::move(fresh);
    namematch::buildGroups(
        state.records, area.filter, area.nameFilter, area.box, area.shapePoints, first, second);
    groups.assign(std::move(first), std::move(second));
}

} // namespace

TableMoleculeSearch::TableMoleculeSearch(MapDatabase* database, const SearchArea& area, bool noCrawl)
    : MoleculeSearch(database, noCrawl)
{
    const std::uint8_t flag = m_noCrawl;
    groupsFromState(
        *database, area,
        [&](const SearchState& state) {
            // Records are reused only when they were gathered under the same crawl flag, for an
            // equal box and the same point search setting.
            return state.poiSearch == flag && state.box.equals(area.box)
                && state.pointSearch == area.pointSearch;
        },
        [&](NameCandidates& fresh) {
            fresh.poiSearch = flag;
            namematch::matchStreetName(*database, fresh, area);
        },
        m_groups);
    m_seenSet.clear();
    next();
}

bool TableMoleculeSearch::next()
{
    for (;;) {
        const NameRecord* taken = m_groups.take();
        if (!taken) {
            m_current = {};
            return false;
        }
        const NameRecord record = *taken;
        if (m_seenSet.count(record.key) != 0)
            continue;
        const NameRecord* following = m_groups.peek();
        // Crawls only when the very next record has an equal name, and never under m_noCrawl. For
        // Main, Main, Oak the first Main is crawled; Oak, and the second Main unless its key has
        // been seen by then, are made without a crawl.
        const bool made
            = !m_noCrawl && following && collateCompare(following->name.c_str(), record.name.c_str()) == 0
            ? createMolecule(record.name, record.key, record.alternative, m_database->searchKind() == 0)
            : createMoleculeUncrawled(record.name, record.key, record.alternative);
        if (made)
            return true;
    }
}

PoiMoleculeSearch::PoiMoleculeSearch(MapDatabase* database, const SearchArea& area, std::uint16_t code)
    : m_database(database)
{
    groupsFromState(
        *database, area, [&](const SearchState& state) { return state.poiSearch != 0 && state.code == code; },
        [&](NameCandidates& fresh) { namematch::collectPoiCandidates(*database, fresh, area.box, code); },
        m_groups);
    next();
}

// Makes one molecule per record, with no crawl and no seen set, so records with the same key each
// give a result.
bool PoiMoleculeSearch::next()
{
    const NameRecord* record = m_groups.take();
    if (!record) {
        m_current = {};
        return false;
    }
    m_current = moleculeByName(m_database, record->key, record->name, std::uint16_t(record->language));
    return true;
}

RetrievalEngine::MoleculeHandle& PoiMoleculeSearch::current(RetrievalEngine::MoleculeHandle& out)
{
    out = m_current;
    return out;
}

// ---------------------------------------------------------------- point-of-interest cursor

std::vector<std::uint8_t> PoiCursorSearch::makeKey(
    std::uint16_t code, std::uint16_t value, const std::u16string& text)
{
    // The zero fill pads short text; longer text is cut at 64 bytes, and a full 64 leaves no
    // terminating zero. The numbers go low byte first: code 0x0102 becomes 02 01.
    std::vector<std::uint8_t> key(kPoiKeySize, 0);
    key[0] = std::uint8_t(code);
    key[1] = std::uint8_t(code >> 8);
    key[2] = std::uint8_t(value);
    key[3] = std::uint8_t(value >> 8);
    // A character the code page lacks becomes its replacement character.
    const std::string narrow = platform::toNarrow(text, CP_ACP);
    std::memcpy(key.data() + 4, narrow.data(), std::min(narrow.size(), kPoiKeyText));
    return key;
}

PoiCursorSearch::PoiCursorSearch(
    MapDatabase* database, std::uint16_t code, std::uint16_t value, const std::u16string& text)
    : m_database(database)
{
    const std::vector<std::uint8_t> key = makeKey(code, value, text);
    // Read once, so a filter set later does not change a running search.
    m_refuseFlagged = database->searchFilterCopy().refuseFlagged != 0;
    {
        // The map lock is taken before the table lock here, in skip and in next; reversing the
        // order in one place could leave two threads waiting for each other.
        MapLockGuard lock;
        ScopedLockGuard tables(database->tables().lock());
        const FsrTable& pois = database->tables().globalPois();
        if (pois.isOpen())
            m_query = pois.find({ key.data(), std::uint32_t(key.size()) }, true);
    }
    skip();
}

void PoiCursorSearch::skip()
{
    MapLockGuard lock;
    ScopedLockGuard tables(m_database->tables().lock());
    while (m_query.valid()) {
        const ByteSpan record = m_query.cursor().record();
        // A record too short for a language counts as language 0. The signed reading makes values
        // from 0x8000 up negative, so while m_refuseFlagged is set only 100 to 32767 get through.
        const std::int16_t language
            = record.size >= kPoiRecordSize ? std::int16_t(byteio::loadU16(record.data + 72)) : 0;
        if (language >= 100 || !m_refuseFlagged)
            return;
        m_query.nextMatching();
    }
}

bool PoiCursorSearch::next()
{
    if (!m_query.valid())
        return false;
    {
        MapLockGuard lock;
        ScopedLockGuard tables(m_database->tables().lock());
        m_query.nextMatching();
    }
    skip();
    return isValid();
}

bool PoiCursorSearch::isValid() { return m_query.valid(); }

RetrievalEngine::MoleculeHandle& PoiCursorSearch::current(RetrievalEngine::MoleculeHandle& out)
{
    out = {};
    if (!m_query.valid())
        return out;
    const ByteSpan record = m_query.cursor().record();
    // With m_refuseFlagged off, skip can stop on a record this short, so isValid may be true while
    // out stays empty.
    if (record.size < kPoiRecordSize)
        return out;
    const std::u16string name = namematch::poiRecordName(record.data, record.size);
    const std::uint32_t key = byteio::loadU32(record.data + 68);
    const std::uint16_t language = byteio::loadU16(record.data + 72);
    // Each call makes a new molecule, unlike the other searches, which hand out the one they keep.
    out = moleculeByName(m_database, key, name, language);
    return out;
}
