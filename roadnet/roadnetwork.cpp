/*
 * Opens a road network from its profile, then finds crossings, expands optimized links into street
 * segments and places traffic items on links. openProfile builds a page store per level, the two
 * link tables and the traffic table; later queries reach records through crossing handles and link
 * iterators. An id at or above a level's optimization start stands for a chain of segments, and
 * its lowest bit tells the direction. Routes and traffic share state: expandRoute leaves its
 * result in m_scratchRoute, attachTraffic copies it to m_spareRoute, and placing looks up start
 * crossings there before it searches the level.
 */
#include "roadnet/roadnetwork.h"

#include "foundation/byteio.h"
#include "foundation/profile.h"
#include "platform/files/fileapi.h"
#include "roadnet/cachebudget.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <string>

namespace {

constexpr std::uint32_t kNoId = 0xFFFFFFFF;
constexpr std::uint32_t kReservedRoute = 1024;

// A link-table key or value: column types UInt32.
FieldValue uint32Key(std::uint32_t value)
{
    FieldValue key;
    key.setType(FieldType::UInt32);
    byteio::storeU32(key.data(), value);
    return key;
}

// Cuts at the last separator of either kind and drops it: "maps\eu\a.rd" gives "maps\eu".
// completeName puts the separator back.
std::u16string folderOf(const std::u16string& path)
{
    const std::size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// A name without a separator lies in the profile's folder.
std::u16string completeName(const std::u16string& name, const std::u16string& folder)
{
    // One separator anywhere makes the name a path of its own, so "sub\a.dat" is taken as it
    // stands and is not looked for below the profile's folder.
    if (name.find_first_of(u"\\/") != std::u16string::npos)
        return name;
    return folder + u"\\" + name;
}

std::u16string readString(const ProfileSnapshot& profile, const WCHAR* section, const WCHAR* key)
{
    std::u16string value;
    profile.readString(value, section, key, u"");
    return value;
}

// A route element whose time is given in seconds.
RouteElement makeElement(
    std::uint32_t id, std::uint32_t length, std::uint16_t code, FloatPoint at, std::int32_t time)
{
    RouteElement e;
    e.x = at.x;
    e.y = at.y;
    // Ids are unsigned in the tables but signed in a route element. Code that reads them back
    // casts to 32 bits unsigned first, so kNoId is stored as -1 and still compares equal
    // afterwards.
    e.link = std::int32_t(id);
    e.length = std::int32_t(length);
    e.time = time;
    e.attributeCode = code;
    return e;
}

} // namespace

// Clears what a search is asked for and the crossing it found. The point and the result keep their
// values, so a caller that reuses a state must set the point itself.
void CrossingState::reset()
{
    crossing = LinkRef {};
    crossing.level = 0;
    level = 0;
    radius = 0.0F;
    requiredSegment = kNoSegment;
}

const RoadNetworkFactory& roadNetworkFactory()
{
    static const RoadNetworkFactory factory;
    return factory;
}

// Callers get either a fully opened network or an empty pointer. An open that fails halfway needs
// no cleanup here, since the destructor copes with stores and tables that were only partly set up.
RoadNetworkPtr RoadNetwork::create(const WCHAR* path, const EngineIntfPtr& engine)
{
    if (!acceptsProfile(path))
        return {};
    RoadNetworkPtr network = zeb::adopt<RoadNetworkPtr>(new (std::nothrow) RoadNetwork);
    if (!network || !network->open(path, engine))
        return {};
    return network;
}

RoadNetworkPtr RoadNetwork::createWithLink(const WCHAR* path, const EngineLinkPtr& link)
{
    if (!acceptsProfile(path))
        return {};
    RoadNetworkPtr network = zeb::adopt<RoadNetworkPtr>(new (std::nothrow) RoadNetwork);
    if (!network || !network->openWithLink(path, link))
        return {};
    return network;
}

// Only "rd" and "RD" pass; "Rd" does not. A dot in a folder name does no harm: for "maps.v2\net"
// the text after the last dot is "v2\net", which matches neither spelling.
bool RoadNetwork::acceptsProfile(const WCHAR* path)
{
    if (!path)
        return false;
    const std::u16string name(path);
    const std::size_t dot = name.rfind(u'.');
    if (dot == std::u16string::npos)
        return false;
    const std::u16string extension = name.substr(dot + 1);
    if (extension != u"rd" && extension != u"RD")
        return false;
    // The profile functions would create a missing file and read defaults
    // from it; a missing profile is a failure.
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

RoadNetwork::RoadNetwork() { m_scratchRoute.reserve(kReservedRoute); }

// The order matters. m_ownLink is a plain pointer to an object that m_engineLink keeps alive, so
// it is detached before that reference is dropped. Stores and tables close their files before the
// containers that may hold those files are unmounted.
RoadNetwork::~RoadNetwork()
{
    closeStores();
    if (m_ownLink)
        m_ownLink->detach();
    m_linkToSegments.close();
    m_segmentToLinks.close();
    (void)SfsLibrary::unmountUnused(m_sfsMounts);
    SfsLibrary::close(m_sfsMounts);
    m_spareRoute = {};
    m_scratchRoute = {};
    m_engineLink = {};
    m_trafficTable.clear();
}

// Loops by reference so that each slot is null after its store is deleted. That lets openProfile
// and the destructor both call this, on a network that has no stores yet as well.
void RoadNetwork::closeStores()
{
    for (LockedPageStore*& store : m_stores) {
        delete store;
        store = nullptr;
    }
}

// Makes the network's own link to the engine, then opens the profile with it. Without an engine no
// link is made, and openProfile keeps the one it already has, if any.
bool RoadNetwork::open(const WCHAR* path, const EngineIntfPtr& engine)
{
    EngineLinkPtr link;
    if (engine) {
        auto* made = new (std::nothrow) MapEngineLink(this, engine);
        link = zeb::adopt<EngineLinkPtr>(made);
        if (!link)
            return false;
        // The earlier link must be detached here, while m_engineLink still holds it; openProfile
        // replaces that reference and may thereby end the object.
        if (m_ownLink)
            m_ownLink->detach();
        m_ownLink = made;
    }
    return openProfile(path, link);
}

bool RoadNetwork::openWithLink(const WCHAR* path, const EngineLinkPtr& link)
{
    return openProfile(path, link);
}

// Reads the general section, mounts containers, opens the link tables, then creates the stores
// level by level. A false return leaves what was opened so far in the members; the destructor or
// the next opening clears the stores away.
bool RoadNetwork::openProfile(const WCHAR* path, const EngineLinkPtr& engine)
{
    closeStores();
    m_additionalAttributes = false;
    // Every key below comes from one reading of the profile.
    const ProfileSnapshot profile(path);

    m_levelCount = std::uint16_t(profile.readInt(u"General", u"Maps", 0));
    // A profile without the key reads as -1 and is refused below, because only format 0 is
    // accepted.
    const int format = profile.readInt(u"General", u"Format", -1);
    m_additionalAttributes = profile.readInt(u"General", u"Additional street attributes", 0) != 0;
    const int sfs = profile.readInt(u"General", u"Sfs", 0);

    const std::uint32_t budget = roadcache::processBudget(path);
    const std::u16string folder = folderOf(path);

    // Any value but 0 mounts the folder's containers, yet only the value 1 selects cached tables
    // and paged or in-memory stores further down. Mounting has to come before the first table or
    // level is opened, as their files may lie in a container.
    if (sfs != 0) {
        (void)SfsLibrary::unmountUnused(m_sfsMounts);
        (void)mountFolderContainers(m_sfsMounts, folder.c_str());
    }
    // Set before the stores are created, since each one is given m_engineLink. An empty link
    // passed in leaves the present one in place.
    if (engine)
        m_engineLink = engine;

    auto openTable = [&](FsrTable& table, const std::u16string& name) {
        const std::u16string file = completeName(name, folder);
        return sfs == 1 ? table.openCached(file.c_str()) : table.openMapped(file.c_str());
    };
    // Both link tables hold two 32-bit columns.
    static constexpr FieldType kSchema[] = { FieldType::UInt32, FieldType::UInt32 };
    // Both link tables are optional: a profile that names none still opens. One that is named must
    // open and have exactly the two expected columns, or the whole network is refused.
    const std::u16string linkToSegments = readString(profile, u"General", u"O2SFsr");
    if (!linkToSegments.empty()) {
        if (!openTable(m_linkToSegments, linkToSegments) || !m_linkToSegments.matchesSchema(kSchema, 2))
            return false;
        // linkSegments reads the table only when this is 1; with any other value each link id
        // yields no segments.
        m_linkRowLayout = 1;
    }
    const std::u16string segmentToLinks = readString(profile, u"General", u"S2OFsr");
    if (!segmentToLinks.empty()) {
        if (!openTable(m_segmentToLinks, segmentToLinks) || !m_segmentToLinks.matchesSchema(kSchema, 2))
            return false;
    }
    const bool packed = profile.readInt(u"General", u"DeFrag", 0) != 0;

    // The level count is checked before the loop because it bounds the indexes into m_stores and
    // m_pageCounts.
    if (format != 0 || m_levelCount == 0 || m_levelCount > kMaxLevels)
        return false;

    for (std::uint16_t level = 0; level < m_levelCount; ++level) {
        // The level number becomes a single digit, so the sections are "Map 0", "Map 1" and so on.
        const std::u16string section = u"Map " + std::u16string(1, char16_t(u'0' + level));
        const WCHAR* s = section.c_str();
        LevelOpenArgs args;
        args.levelFile = completeName(readString(profile, s, u"Name"), folder);
        args.indexFile = completeName(readString(profile, s, u"Index"), folder);
        // Negative numbers in the profile turn into very large unsigned ones: -1 becomes
        // 0xFFFFFFFF. For the page size and the last page, the range check below then refuses the
        // level.
        args.pageSize = std::uint32_t(profile.readInt(s, u"Page Size", 0));
        args.crossingCount = std::uint32_t(profile.readInt(s, u"Crossings", 0));
        args.separated = profile.readInt(s, u"Separated", 0) != 0;
        const std::uint32_t lastPage = std::uint32_t(profile.readInt(s, u"Last page", 0));
        const std::uint32_t lastOffset = std::uint32_t(profile.readInt(s, u"Last offset", 0));
        args.box.lowerX = float(profile.readDouble(s, u"x1", 0.0));
        args.box.lowerY = float(profile.readDouble(s, u"y1", 0.0));
        args.box.upperX = float(profile.readDouble(s, u"x2", 0.0));
        args.box.upperY = float(profile.readDouble(s, u"y2", 0.0));
        // A level without this key gets all bits set, the mark for a level that has no chains.
        const std::uint32_t optimizationStart = std::uint32_t(profile.readInt(s, u"Optimization start", -1));
        // Crossings are found by 16-bit page and offset: a level of more
        // pages, or of pages longer than an offset reaches, cannot be read.
        if (lastPage > 0xFFFF || args.pageSize > 0x10000)
            return false;

        // Level 2 gets half of the budget and each other level a quarter, so three levels use it
        // up exactly: 16000 KB are split into 4000, 4000 and 8000.
        const std::uint32_t share = std::uint32_t(double(budget) * (level == 2 ? 0.5 : 0.25));
        LockedPageStore* store = nullptr;
        if (sfs == 1) {
            // Pages are numbered from 0, hence the added one. A last page of 999 with pages of
            // 4096 bytes makes 4000 KB. With a share of 4000 KB that level is read into memory as
            // a whole; with 3999 it is read page by page.
            const std::uint32_t levelKb = ((lastPage + 1) * args.pageSize) >> 10;
            if (share >= levelKb)
                store = new (std::nothrow) SepPageStore(m_engineLink);
            else
                store = new (std::nothrow) LockedPageStore(m_engineLink);
        } else {
            store = new (std::nothrow) MappedPageStore(m_engineLink);
        }
        if (!store)
            return false;
        // The slot takes ownership before the store is opened, so a store that fails to open is
        // still deleted by closeStores.
        m_stores[level] = store;

        args.endPosition = { std::uint16_t(lastPage), std::uint16_t(lastOffset) };
        args.openMode = 0;
        args.skipIndex = false;
        args.sfs = sfs == 1;
        args.additionalAttributes = m_additionalAttributes;
        args.packed = packed;
        if (!store->open(args))
            return false;
        // Only the store that reads through a cache acts on the share; the in-memory and the
        // mapped store override this call with an empty body.
        store->setCacheSize(share);
        store->setOptimizationStart(optimizationStart);
        m_pageCounts[level] = lastPage + 1;
    }
    // Built last, because it needs the page count of every level.
    m_trafficTable.build(m_pageCounts.data(), m_levelCount);
    return true;
}

// --- identifiers and link tables ---------------------------------------------

bool RoadNetwork::isOptimized(std::uint32_t id) const
{
    // Needed because a level without chains has exactly this value as its start, so the comparison
    // below would take "no id" for an optimized link.
    if (id == kNoId)
        return false;
    for (std::uint16_t level = 0; level < m_levelCount; ++level) {
        if (m_stores[level] && m_stores[level]->optimizationStart() <= id)
            return true;
    }
    return false;
}

// Picks the level with the largest start that is not above the id. With starts of none, 1000000
// and 2000000 for levels 0 to 2, the id 1500000 belongs to level 1, 2500000 to level 2, and 500
// gives -1, a plain street segment. On equal starts the higher level wins.
int RoadNetwork::levelOfLink(std::uint32_t id) const
{
    int found = -1;
    std::uint32_t best = 0;
    for (std::uint16_t level = 0; level < m_levelCount; ++level) {
        if (!m_stores[level])
            continue;
        const std::uint32_t start = m_stores[level]->optimizationStart();
        if (start <= id && (found < 0 || start >= best)) {
            found = level;
            best = start;
        }
    }
    return found;
}

// Collects the second column of the rows whose first column is the key, in the order the query
// delivers them; linkSegments depends on that order. A table that is not open gives an empty list,
// the same as a key without rows.
void RoadNetwork::rowsOf(const FsrTable& table, std::uint32_t key, std::vector<std::uint32_t>& values) const
{
    values.clear();
    if (!table.isOpen())
        return;
    for (FsrQuery query = FsrQuery::firstMatch(table, uint32Key(key), false); query.valid();
         query.nextMatching())
        values.push_back(byteio::loadU32(query.field(1).data()));
}

// The rows are stored once, under the even id, and both directions are read from them. For rows
// 10, 11, 12, 0 the link 100 gives 10, 11, 12 and the link 101 gives 12, 11, 10. The returned
// reference is the caller's own vector.
std::vector<std::uint32_t>& RoadNetwork::linkSegments(
    std::vector<std::uint32_t>& segments, std::uint32_t linkId) const
{
    segments.clear();
    if (m_linkRowLayout != 1)
        return segments;
    std::vector<std::uint32_t> rows;
    rowsOf(m_linkToSegments, linkId & ~1U, rows);
    if ((linkId & 1) == 0) {
        for (std::uint32_t segment : rows) {
            if (segment == 0)
                break;
            segments.push_back(segment);
        }
    } else {
        // Runs from the last row but one down to the first, because the last row is the closing 0
        // of the chain. The counter stops at 1, so lists of no rows or one row give nothing and
        // the unsigned index cannot wrap.
        for (std::size_t i = rows.size(); i > 1; --i)
            segments.push_back(rows[i - 2]);
    }
    return segments;
}

// For an optimized link the answer is the same for both directions, since they hold the same
// segments. An id that stands for no chain contains just itself.
bool RoadNetwork::containsSegment(std::uint32_t segmentId, std::uint32_t id)
{
    if (!isOptimized(id))
        return id == segmentId;
    std::vector<std::uint32_t> segments;
    for (std::uint32_t s : linkSegments(segments, id)) {
        if (s == segmentId)
            return true;
    }
    return false;
}

// Depends on the direction: for an odd id this is the segment at the far end of the even id's
// chain. A chain without rows gives kNoId, which callers must test for.
std::uint32_t RoadNetwork::firstSegmentOf(std::uint32_t id)
{
    if (!isOptimized(id))
        return id;
    std::vector<std::uint32_t> segments;
    linkSegments(segments, id);
    return segments.empty() ? kNoId : segments.front();
}

// The table names a link by one id, and the id after it is the opposite direction: a row 100 gives
// 100 and 101. Callers that want one level filter the list with levelOfLink.
std::vector<std::uint32_t>& RoadNetwork::linksOfSegment(
    std::vector<std::uint32_t>& links, std::uint32_t segmentId)
{
    std::vector<std::uint32_t> rows;
    rowsOf(m_segmentToLinks, segmentId, rows);
    links.clear();
    for (std::uint32_t link : rows) {
        links.push_back(link);
        links.push_back(link + 1);
    }
    return links;
}

// --- handles -----------------------------------------------------------------

CrossingHandlePtr RoadNetwork::makeHandle(std::uint16_t level, roadnet::RecordCursor* cursor)
{
    // Owns the cursor from here on, also when no handle can be made. A null cursor is accepted so
    // that callers can pass the result of a failed allocation straight in.
    if (!cursor)
        return {};
    CrossingHandle* handle = new (std::nothrow) CrossingHandle(this, level, cursor);
    if (!handle) {
        delete cursor;
        return {};
    }
    return zeb::adopt<CrossingHandlePtr>(handle);
}

// An empty pointer means that the level has no store or memory ran out. Whether a record really
// lies at the position is not checked here, so callers that need one ask the handle's isValid.
CrossingHandlePtr RoadNetwork::crossingAt(const LinkRef& ref)
{
    LockedPageStore* s = store(ref.level);
    if (!s)
        return {};
    roadnet::RecordCursor* cursor = new (std::nothrow) roadnet::RecordCursor(s);
    if (cursor)
        cursor->positionAt({ ref.page, ref.offset });
    return makeHandle(ref.level, cursor);
}

CrossingHandlePtr RoadNetwork::crossingsInBox(const FloatBox& box, std::uint16_t level)
{
    LockedPageStore* s = store(level);
    if (!s)
        return {};
    return makeHandle(level, new (std::nothrow) roadnet::BoxCursor(s, box, kNoSegment));
}

// A crossing's record may refer to the same place one level up. The reference holds only page and
// offset, so the level is derived from the handle's own.
CrossingHandlePtr RoadNetwork::upperCrossing(CrossingHandle& crossing)
{
    const roadnet::RecordCursor& cursor = crossing.cursor();
    if (!cursor.isValid() || !hasUpperReference(cursor.record()))
        return {};
    const PagePosition upper = upperReference(cursor.record());
    return crossingAt({ upper.page, upper.offset, -1, std::uint16_t(crossing.level() + 1) });
}

FloatBox RoadNetwork::levelBox(std::uint16_t level)
{
    const LockedPageStore* s = store(level);
    return s ? s->box() : FloatBox { 0.0F, 0.0F, 0.0F, 0.0F };
}

std::uint32_t RoadNetwork::crossingCount(std::uint16_t level)
{
    const LockedPageStore* s = store(level);
    return s ? s->crossingCount() : 0;
}

LinkIteratorPtr RoadNetwork::makeSearchIterator(
    CrossingHandle& crossing, bool forward, std::uint8_t entryLink, std::uint32_t mode, PathContext* context)
{
    LinkIteratorPtr iterator = zeb::adopt<LinkIteratorPtr>(new (std::nothrow) LinkIterator);
    if (iterator)
        iterator->restartSearch(crossing, forward, entryLink, mode, context);
    return iterator;
}

LinkIteratorPtr RoadNetwork::makeLinkIterator(CrossingHandle& crossing, int start, std::uint32_t mode)
{
    LinkIteratorPtr iterator = zeb::adopt<LinkIteratorPtr>(new (std::nothrow) LinkIterator);
    if (iterator)
        iterator->restart(crossing, start, mode);
    return iterator;
}

// --- helpers -----------------------------------------------------------------

LinkRef RoadNetwork::findLinkTarget(const LinkRef& from, std::uint32_t segmentId)
{
    // The empty result still carries the starting level. Callers test it with isEmpty, and it
    // covers three cases alike: an empty start, no crossing there, and no link with that id.
    LinkRef none;
    none.level = from.level;
    if (from.isEmpty())
        return none;
    CrossingHandlePtr crossing = crossingAt(from);
    if (!crossing)
        return none;
    LinkIterator link;
    for (link.restart(*crossing, 0, 0); link.isValid(); link.next()) {
        if (link.segmentId() == segmentId)
            return link.targetRef();
    }
    return none;
}

// Returns 0 for a null handle as well as for a segment that does not leave the crossing.
// expandRoute relies on this and gives such a segment a time of 0.
std::uint32_t RoadNetwork::linkLengthOf(CrossingHandle* crossing, std::uint32_t segmentId)
{
    if (!crossing)
        return 0;
    LinkIterator link;
    for (link.restart(*crossing, 0, 0); link.isValid(); link.next()) {
        if (link.segmentId() == segmentId)
            return link.length();
    }
    return 0;
}

// A radius of 100 makes snapToCrossing run a single round, as the next one would be 1100. An
// existing handle is moved rather than replaced, and it stays where it was when nothing is found.
bool RoadNetwork::snapNear(
    CrossingHandlePtr& crossing, std::uint32_t segmentId, const FloatPoint& point, std::uint16_t level)
{
    CrossingState state;
    state.point = point;
    state.radius = 100.0F;
    state.requiredSegment = segmentId;
    state.level = level;
    if (!snapToCrossing(state))
        return false;
    if (crossing)
        crossing->moveTo(state.crossing);
    else
        crossing = crossingAt(state.crossing);
    return bool(crossing);
}

// Finds the crossing closest to the point, strictly nearer than the radius. With a required
// segment only crossings that have it as a link count. The point is replaced by the crossing's
// position on success and left alone otherwise; a page of 0xFFFF in the result means nothing was
// found.
PagePosition RoadNetwork::nearestCrossing(
    LockedPageStore* s, FloatPoint& point, std::int32_t radius, std::uint32_t requiredSegment)
{
    PagePosition best { 0xFFFF, 0xFFFF };
    FloatPoint bestPoint {};
    std::int64_t bestDistance = radius;
    for (roadnet::BoxCursor cursor(s, searchBox(point, radius), requiredSegment); cursor.isValid();
         cursor.next()) {
        const FloatPoint at = cursor.crossingPosition();
        if (requiredSegment != kNoSegment) {
            const CrossingRecord& record = cursor.record();
            bool has = false;
            for (std::uint32_t i = 0; i < ::linkCount(record) && !has; ++i)
                has = ::segmentId(record, i) == requiredSegment;
            if (!has)
                continue;
            // Nothing can be nearer than the point itself, so the search ends. This also lets an
            // exact match succeed with a radius of 0, where the distance test below can never
            // pass.
            if (pointsEqual(at, point)) {
                best = cursor.position();
                bestPoint = at;
                break;
            }
        }
        const double d = geoDistance(point, at.x, at.y);
        // A crossing at the largest float lies in no box; a distance beyond
        // any radius cannot win.
        if (!(d < double(bestDistance)))
            continue;
        // The distance is cut to whole units and later crossings must be below that: after 12.7
        // the limit is 12, so one at 12.3 no longer wins and one at 11.9 does.
        bestDistance = std::int64_t(d);
        best = cursor.position();
        bestPoint = at;
    }
    if (best.page != 0xFFFF)
        point = bestPoint;
    return best;
}

// Searches in widening rounds of 500, 1500, 2500 and so on, as long as the round does not exceed
// the state's radius, and stops at the first round with a hit. A radius of 2000 gives the rounds
// 500 and 1500, a radius of 1000 just the one of 500, and a radius of 100 one round of 100.
bool RoadNetwork::snapToCrossing(CrossingState& state)
{
    LockedPageStore* s = store(state.level);
    if (!s)
        return false;
    const float r = state.radius;
    if (!(r >= -2147483648.0F)) // NaN or beyond any distance
        return false;
    const float first = r < 500.0F ? r : 500.0F;
    std::int64_t radius = std::int64_t(std::trunc(first));
    // Truncation moves a negative fraction up: -0.5 becomes 0, which is more than was asked for,
    // so there is no search.
    if (float(radius) > r)
        return false;
    for (;;) {
        FloatPoint point = state.point;
        const PagePosition found = nearestCrossing(s, point, std::int32_t(radius), state.requiredSegment);
        if (found.page != 0xFFFF) {
            // The result is the found crossing's own position; the state's point keeps the place
            // that was searched from, so the state can be used again with a new point.
            state.result = point;
            state.crossing = { found.page, found.offset, std::int32_t(state.requiredSegment), state.level };
            return true;
        }
        // The radius is kept in 64 bits so that this step cannot overflow. The second limit below
        // ends the loop for an infinite radius and keeps the cast to 32 bits valid.
        radius += 1000;
        if (float(radius) > r || radius > 0x7FFFFFFF)
            return false;
    }
}

// --- route expansion ---------------------------------------------------------

bool RoadNetwork::expandRoute(RouteElementVector& route)
{
    // The new route is built here and copied over the caller's at the end. An empty route
    // therefore still clears what an earlier expansion left, and attachTraffic will then find no
    // known crossings.
    m_scratchRoute.clear();
    if (route.empty())
        return true;
    bool ok = true;
    // `current` is the crossing where the last added element starts and `previous` is that
    // element's id. Both begin empty, so `advance` does nothing for the first element and
    // `current` stays empty until an element brings a crossing.
    LinkRef current = emptyLinkRefLevel0();
    std::uint32_t previous = kNoId;
    // Moves `current` over the link with the previous id, unless the next
    // segment cannot be followed from where that leads.
    auto advance = [&](std::uint32_t nextSegment) {
        const LinkRef moved = findLinkTarget(current, previous);
        if (!moved.isEmpty() && !findLinkTarget(moved, nextSegment).isEmpty())
            current = moved;
    };
    std::vector<std::uint32_t> segments;
    for (std::size_t i = 0; i < route.size(); ++i) {
        RouteElement& element = route[i];
        const std::uint32_t id = std::uint32_t(element.link);
        // An element without an id is not copied, so it disappears from the route. The same
        // happens to a link without segments, but that one also makes the result false while the
        // rest is still expanded.
        if (id == kNoId)
            continue;
        if (isOptimized(id)) {
            if (linkSegments(segments, id).empty()) {
                ok = false;
                continue;
            }
            // The link's speed, shared by its segments: km/h from the
            // element's length and time (100 km/h without a time).
            const double speed
                = element.time != 0 ? double(element.length) * 3.6 / double(element.time) : 100.0;
            for (std::uint32_t segment : segments) {
                advance(segment);
                CrossingHandlePtr crossing = crossingAt(current);
                // Without a crossing the segment gets the position of the link's element, so
                // several segments of one link may share the same coordinates.
                const FloatPoint at = crossing && crossing->isValid() ? crossing->position()
                                                                      : FloatPoint { element.x, element.y };
                const std::uint32_t length = linkLengthOf(crossing.get(), segment);
                // A link of 1000 m in 36 s runs at 100 km/h, so its segment of 250 m takes 9 s.
                // Fractions are dropped: 100 m give 3 s, not 3.6, and the segment times may add up
                // to less than the link's. The test for a speed above 0 avoids dividing by zero
                // for a link of no length.
                const std::int32_t time
                    = speed > 0.0 && length != 0 ? std::int32_t(double(length) * 3.6 / speed) : 0;
                RouteElement expanded = makeElement(segment, length, element.attributeCode, at, time);
                expanded.crossing = current;
                m_scratchRoute.push_back(std::move(expanded));
                previous = segment;
            }
            continue;
        }
        if (element.crossing.isEmpty()) {
            advance(id);
            element.crossing = current;
        } else if (findLinkTarget(element.crossing, id).isEmpty() && !m_scratchRoute.empty()) {
            // The element names a crossing that its segment does not leave from. The far end of
            // the last added element is tried instead, and taken only if the segment can be
            // followed from there. Otherwise the element keeps what it came with and is added all
            // the same.
            const LinkRef reached = findLinkTarget(m_scratchRoute.back().crossing, previous);
            if (!reached.isEmpty() && !findLinkTarget(reached, id).isEmpty()) {
                element.crossing = reached;
                if (CrossingHandlePtr crossing = crossingAt(reached)) {
                    const FloatPoint at = crossing->position();
                    element.x = at.x;
                    element.y = at.y;
                }
            }
        }
        m_scratchRoute.push_back(element);
        previous = id;
        current = element.crossing;
    }
    // Copied, not moved: m_scratchRoute must keep the expanded route for the next attachTraffic.
    route = m_scratchRoute;
    return ok;
}

// Walks the link's segments from the given crossing and moves `start.start` along, so after
// success it is the crossing where the link ends. When a segment cannot be followed, the result is
// false, but the elements added so far stay, that segment's included. A link without segments
// succeeds and adds nothing.
bool RoadNetwork::expandLink(std::uint32_t linkId, LinkExpansion& start)
{
    if (start.start.page == 0xFFFF)
        return false;
    std::vector<std::uint32_t> segments;
    for (std::uint32_t segment : linkSegments(segments, linkId)) {
        CrossingHandlePtr crossing = crossingAt(start.start);
        const FloatPoint at = crossing ? crossing->position() : FloatPoint {};
        const std::uint32_t length = linkLengthOf(crossing.get(), segment);
        start.elements.push_back(makeElement(segment, length, 0, at, 1));
        const LinkRef next = findLinkTarget(start.start, segment);
        if (next.isEmpty())
            return false;
        start.start = next;
    }
    return true;
}

// --- the crossing of a segment -----------------------------------------------

bool RoadNetwork::crossingKey(std::uint32_t segmentId, std::uint16_t level, std::int32_t& key)
{
    auto keyOf = [&](CrossingHandle& crossing, std::uint32_t id) {
        LinkIterator link;
        for (link.restart(crossing, 0, 0); link.isValid(); link.next()) {
            if (link.segmentId() == id)
                break;
        }
        const LinkRef at = crossing.ref();
        // Page in the upper 16 bits, offset in the lower: page 2 and offset 48 give 131120.
        // placePoint takes the key apart again. Pages from 32768 on make the signed key negative,
        // so it must be compared as unsigned.
        key = std::int32_t(std::uint32_t(at.page) * 65536 + at.offset);
    };
    std::vector<FloatPoint> shape;
    if (level == 0) {
        FloatPoint point { -1.0F, -1.0F };
        if (m_engineLink && m_engineLink->shapePoints(segmentId, shape) && !shape.empty())
            point = shape.front();
        CrossingHandlePtr crossing;
        if (!snapNear(crossing, segmentId, point, 0))
            return false;
        keyOf(*crossing, segmentId);
        return true;
    }
    std::vector<std::uint32_t> links;
    std::uint32_t link = kNoId;
    // The first id on the wanted level is enough, since a key names one crossing only.
    for (std::uint32_t candidate : linksOfSegment(links, segmentId)) {
        if (levelOfLink(candidate) == int(level)) {
            link = candidate;
            break;
        }
    }
    if (link == kNoId) {
        // Having no link on this level is a valid answer and not a failure; placePoint reads this
        // key as nothing to place.
        key = kNoLinkOnLevel;
        return true;
    }
    std::vector<std::uint32_t> segments;
    const std::uint32_t first = linkSegments(segments, link).empty() ? kNoId : segments.front();
    // Without the first segment's shape there is no point to start from.
    if (!m_engineLink || !m_engineLink->shapePoints(first, shape) || shape.empty())
        return false;
    FloatPoint point = shape.front();
    // Works in two steps. A wide search around the first point of the shape, then around its last
    // one, finds the crossing the link leaves from, which may lie at either end. snapNear then
    // repeats the search closely around that place to get a handle.
    CrossingState state;
    state.level = level;
    state.radius = 1000.0F;
    state.requiredSegment = link;
    state.point = shape.front();
    if (snapToCrossing(state)) {
        point = state.result;
    } else {
        state.point = shape.back();
        if (snapToCrossing(state))
            point = state.result;
    }
    CrossingHandlePtr crossing;
    if (!snapNear(crossing, link, point, level))
        return false;
    keyOf(*crossing, link);
    return true;
}

// --- traffic ---------------------------------------------------------------

namespace {

// Stands the iterator on the crossing's first link with the id.
bool seekLink(CrossingHandle& crossing, std::uint32_t id, LinkIterator& link)
{
    // When the id is not among the links, the iterator is left past the last one and must be
    // restarted before it is used again.
    for (link.restart(crossing, 0, 0); link.isValid(); link.next()) {
        if (link.segmentId() == id)
            return true;
    }
    return false;
}

} // namespace

// An entry is filed under the crossing the link leads to, with the index of the link back from
// there. Seen from that end the direction is reversed, hence the flip. trafficItem builds the same
// address, so the two must be changed together.
bool RoadNetwork::addEntry(LinkIterator& link, const TrafficItemPtr& item, std::uint32_t direction)
{
    const LinkRef target = link.targetRef();
    if (target.isEmpty())
        return false;
    return m_trafficTable.add(
        target.level, target.page, target.offset, link.reverseIndex(), flipDirection(direction), item);
}

void RoadNetwork::removeEntry(LinkIterator& link, const TrafficItem* item)
{
    const LinkRef target = link.targetRef();
    if (!target.isEmpty())
        m_trafficTable.remove(target.level, target.page, target.offset, link.reverseIndex(), item);
}

// Files the item from both ends of the link. It works on the link as seen from the crossing, moves
// the handle to the far end, and repeats this for the link back with the direction flipped. The
// handle stays at the far end afterwards, which placePoint uses to go on with the next point.
bool RoadNetwork::applyToLink(bool add, std::uint32_t segmentId, const FloatPoint& point,
    std::uint32_t direction, CrossingHandlePtr& crossing, const TrafficItemPtr& item)
{
    if (!crossing)
        return false;
    LinkIterator link;
    // The given crossing may not have the segment. Then the nearest one that does is looked for
    // around the point, on the same level.
    if (!seekLink(*crossing, segmentId, link)) {
        if (!snapNear(crossing, segmentId, point, crossing->level()) || !seekLink(*crossing, segmentId, link))
            return false;
    }
    // The iterator reads the handle's cursor: the index back is read before
    // the handle moves to the far end.
    const int back = int(link.reverseIndex());
    if (add) {
        if (!addEntry(link, item, direction))
            return false;
        crossing->moveAlong(link);
        link.restart(*crossing, back, 0);
        return addEntry(link, item, flipDirection(direction));
    }
    removeEntry(link, item.get());
    crossing->moveAlong(link);
    link.restart(*crossing, back, 0);
    removeEntry(link, item.get());
    return true;
}

// The pointer leads into m_spareRoute and is invalid once an element is added there, so look it up
// again after that.
RouteElement* RoadNetwork::spareElement(std::uint32_t id)
{
    for (RouteElement& element : m_spareRoute) {
        if (std::uint32_t(element.link) == id)
            return &element;
    }
    return nullptr;
}

// Places one point of a location on one level. A stored crossing key leads straight to the
// crossing. Without one, upper levels go through placeUpperLinks and level 0 finds the crossing
// from the previous point, the spare route or a search.
bool RoadNetwork::placePoint(bool add, const TrafficPoint& point, const TrafficItemPtr& item,
    std::uint16_t level, std::uint32_t direction, Placement& placement)
{
    const FloatPoint at { point.x, point.y };
    // Keys exist for levels 0 to 2 only; higher levels count as not computed.
    const std::uint32_t key = level < 3 ? point.crossingKeys[level] : kKeyNotComputed;
    if (key != kKeyNotComputed) {
        if (key == std::uint32_t(kNoLinkOnLevel))
            return true;
        const LinkRef ref { std::uint16_t(key >> 16), std::uint16_t(key & 0xFFFF), -1, level };
        placement.crossing = crossingAt(ref);
        if (!placement.crossing)
            return false;
        if (level == 0)
            return applyToLink(add, point.segmentId, at, direction, placement.crossing, item);
        std::vector<std::uint32_t> links;
        LinkIterator link;
        for (std::uint32_t id : linksOfSegment(links, point.segmentId)) {
            // Skips ids of other levels and the links placed for the point before, so that
            // neighbouring points on one chain do not file the item for the same link twice.
            if (levelOfLink(id) != int(level) || id == placement.remembered[0]
                || id == placement.remembered[1])
                continue;
            // The stored crossing may be at either end of the link. If only the opposite direction
            // (100 for 101) leaves from it, the handle moves along that one to the far end, where
            // the wanted id starts.
            if (seekLink(*placement.crossing, id, link)) {
            } else if (seekLink(*placement.crossing, id ^ 1, link)) {
                placement.crossing->moveAlong(link);
            } else {
                continue;
            }
            if (!applyToLink(add, id, at, direction, placement.crossing, item))
                return false;
            placement.remembered[0] = id;
            return true;
        }
        return false;
    }
    if (level > 0)
        return placeUpperLinks(add, point, item, level, direction, placement);

    LinkIterator link;
    // The last point left the handle at the far end of its segment. If this point's segment leaves
    // from there, that crossing is right and no search is needed.
    const bool keep = placement.crossing && placement.crossing->level() == 0
        && seekLink(*placement.crossing, point.segmentId, link);
    if (!keep) {
        // A crossing known from the spare route is preferred to a search, which reaches only 100
        // around the point.
        const RouteElement* element = spareElement(point.segmentId);
        if (element && !element->crossing.isEmpty() && element->crossing.level == 0)
            placement.crossing = crossingAt(element->crossing);
        else if (!snapNear(placement.crossing, point.segmentId, at, 0))
            return false;
    }
    return applyToLink(add, point.segmentId, at, direction, placement.crossing, item);
}

// Places the item on all links of this level that contain the segment, in both directions, except
// those remembered from the last point. If there are none it succeeds without doing anything.
bool RoadNetwork::placeUpperLinks(bool add, const TrafficPoint& point, const TrafficItemPtr& item,
    std::uint16_t level, std::uint32_t direction, Placement& placement)
{
    std::vector<std::uint32_t> links;
    std::vector<std::uint32_t> applied;
    std::vector<FloatPoint> shape;
    LinkIterator link;
    for (std::uint32_t id : linksOfSegment(links, point.segmentId)) {
        if (levelOfLink(id) != int(level) || id == placement.remembered[0] || id == placement.remembered[1])
            continue;
        // The crossing at the start of the link: remembered with the first
        // segment in the spare route, else snapped near either end of that
        // segment and remembered there.
        const std::uint32_t first = firstSegmentOf(id);
        FloatPoint position { point.x, point.y };
        LinkRef start;
        if (RouteElement* element = spareElement(first); element && !element->crossing.isEmpty()) {
            start = element->crossing;
            position = { element->x, element->y };
        } else {
            shape.clear();
            if (m_engineLink && first != kNoId && m_engineLink->shapePoints(first, shape) && !shape.empty()) {
                CrossingState state;
                state.level = level;
                state.radius = 1000.0F;
                state.requiredSegment = id;
                state.point = shape.front();
                bool found = snapToCrossing(state);
                if (!found) {
                    state.point = shape.back();
                    found = snapToCrossing(state);
                }
                if (found) {
                    start = state.crossing;
                    // snapToCrossing leaves the required link's id in this field. It is cleared so
                    // that the remembered crossing carries no link.
                    start.spare = -1;
                    position = state.result;
                    // Kept so that the next link with the same first segment, or a later detach,
                    // need not search. An element that is there already but has no crossing is
                    // filled in rather than doubled.
                    RouteElement* remembered = spareElement(first);
                    if (!remembered) {
                        m_spareRoute.emplace_back();
                        remembered = &m_spareRoute.back();
                        remembered->link = std::int32_t(first);
                    }
                    remembered->crossing = start;
                    remembered->x = position.x;
                    remembered->y = position.y;
                }
            }
        }
        CrossingHandlePtr crossing;
        if (!start.isEmpty()) {
            // The remembered crossing may come from the expanded route and thus lie on level 0, so
            // up to two steps up are allowed, enough to reach level 2. The test is repeated after
            // the loop because the last step up has not been checked yet. A crossing that fails it
            // is dropped and searched for instead.
            crossing = crossingAt(start);
            // A crossing of a lower level leads up to the link's level.
            for (int up = 0;
                 crossing && up < 2 && !(crossing->level() == level && seekLink(*crossing, id, link)); ++up)
                crossing = crossing->level() < level ? upperCrossing(*crossing) : CrossingHandlePtr();
            if (crossing && !(crossing->level() == level && seekLink(*crossing, id, link)))
                crossing = {};
        }
        if (!crossing && !snapNear(crossing, id, position, level))
            return false;
        if (!applyToLink(add, id, position, direction, crossing, item))
            return false;
        placement.crossing = crossing;
        applied.push_back(id);
    }
    // The links applied for this point are skipped for the next one.
    if (!applied.empty()) {
        // Two ids are kept, which covers both directions of one chain. If nothing was applied, the
        // ids of an earlier point stay in force.
        placement.remembered[0] = applied[0];
        placement.remembered[1] = applied.size() > 1 ? applied[1] : kNoSegment;
    }
    return true;
}

// Places all points level by level. Each level starts with a fresh Placement, since crossings and
// links remembered on one level mean nothing on another. The first failure ends the work, and
// entries made before it remain in the table.
bool RoadNetwork::placeLocation(bool add, const TrafficLocation& location, std::uint32_t direction)
{
    if (location.points.empty())
        return false;
    // Nearest to (0, 0) first.
    std::vector<std::pair<double, std::size_t>> order;
    order.reserve(location.points.size());
    for (std::size_t i = 0; i < location.points.size(); ++i)
        order.emplace_back(geoDistance({ 0.0F, 0.0F }, location.points[i].x, location.points[i].y), i);
    // Sorts pairs of distance and index, so the location itself stays untouched; points at equal
    // distance keep their given order.
    std::stable_sort(
        order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::uint16_t level = 0; level < m_levelCount; ++level) {
        Placement placement;
        for (const auto& [distance, i] : order) {
            if (!placePoint(add, location.points[i], location.item, level, direction, placement))
                return false;
        }
    }
    return true;
}

// The route last expanded supplies the known start crossings; segments that are not in it are
// searched for. Each call replaces what earlier calls had remembered.
bool RoadNetwork::attachTraffic(const TrafficLocation& location)
{
    m_spareRoute = m_scratchRoute;
    return placeLocation(true, location, location.direction);
}

bool RoadNetwork::detachTraffic(const TrafficLocation& location)
{
    // The direction is passed as 0 because removing an entry does not look at it.
    const bool placed = placeLocation(false, location, 0);
    // A placement that differs from the one made when attaching leaves
    // entries behind; the item's entries go wherever they lie.
    if (location.item)
        m_trafficTable.removeAll(location.item.get());
    return placed;
}

TrafficItem* RoadNetwork::trafficItem(LinkIterator& link, std::uint32_t direction)
{
    // Saves fetching the link's target when the level holds no entries at all.
    if (m_trafficTable.count(link.level()) == 0)
        return nullptr;
    const LinkRef target = link.targetRef();
    if (target.isEmpty())
        return nullptr;
    return m_trafficTable.slowest(
        target.level, target.page, target.offset, link.reverseIndex(), flipDirection(direction));
}

// A link counts as open without a traffic item, or with one whose speed is not 0. One open link is
// enough for the crossing.
bool RoadNetwork::hasOpenLink(CrossingHandle& crossing)
{
    LinkIterator link;
    for (link.restart(crossing, 0, 0); link.isValid(); link.next()) {
        const TrafficItem* item = trafficItem(link, 0);
        if (!item || item->speedValue() != 0)
            return true;
    }
    return false;
}

// Answers two questions. With a segment, it tells whether that segment is open at the first
// crossing near `near` that has it, and leaves the request as it is. Without one, it looks for the
// closest crossing with an open link and writes its position into the request.
bool RoadNetwork::unblockedCrossing(UnblockedCrossingRequest& request)
{
    if (m_levelCount == 0)
        return false;
    if (request.segmentId != kNoSegment) {
        LinkIterator link;
        for (CrossingHandlePtr h = crossingsInBox(searchBox(request.near, 100), 0); h && h->isValid();
             h->next()) {
            if (!seekLink(*h, request.segmentId, link))
                continue;
            const TrafficItem* item = trafficItem(link, 0);
            return !item || item->speedValue() != 0;
        }
        return false;
    }
    std::int64_t best = std::numeric_limits<std::int64_t>::max();
    FloatPoint found = defaultCrossingPoint();
    bool any = false;
    // Searches boxes of 500, 1500, 2500, 3500 and 4500 around the point and ends after the first
    // one with a hit. A false result leaves the request unchanged.
    for (std::int32_t radius = 500; radius <= 4500 && !any; radius += 1000) {
        for (CrossingHandlePtr h = crossingsInBox(searchBox(request.point, radius), 0); h && h->isValid();
             h->next()) {
            const FloatPoint at = h->position();
            const std::int64_t d = std::int64_t(geoDistance(request.point, at.x, at.y));
            // The distance is compared first, so the links of a crossing that could not win are
            // not read.
            if (d < best && hasOpenLink(*h)) {
                best = d;
                found = at;
                any = true;
            }
        }
    }
    if (!any)
        return false;
    request.point = found;
    request.near = found;
    request.word = 0;
    return true;
}

// --- junction queries ----------------------------------------------------------

namespace {

// Bit `from` of the link flags as bit `to`.
std::uint32_t moveBit(std::uint32_t flags, int from, int to) { return ((flags >> from) & 1U) << to; }

} // namespace

// Uses the known crossing if there is one, else searches within 10 of the point and only then
// within 10000. On success the iterator stands on the given segment, and callers read its index
// and flags from there.
bool RoadNetwork::junctionCrossing(const FloatPoint& point, const LinkRef& known, std::uint16_t level,
    std::uint32_t segmentId, CrossingHandlePtr& crossing, LinkIterator& link)
{
    LinkRef ref = known;
    if (ref.isEmpty()) {
        LockedPageStore* s = store(level);
        if (!s)
            return false;
        FloatPoint at = point;
        PagePosition found = nearestCrossing(s, at, 10, segmentId);
        if (found.page == 0xFFFF) {
            at = point;
            found = nearestCrossing(s, at, 10000, segmentId);
        }
        if (found.page == 0xFFFF)
            return false;
        ref = { found.page, found.offset, -1, level };
    }
    crossing = crossingAt(ref);
    return crossing && crossing->isValid() && seekLink(*crossing, segmentId, link);
}

// Sorts the streets at a junction, apart from the entry and the exit, into those the search from
// the entry link may take (armsA) and the others (armsB). The exit only supplies outCrossing. Arms
// are appended, so lists that already hold some keep them.
bool RoadNetwork::sideStreets(JunctionInfo& request, std::uint32_t mode)
{
    const std::uint32_t entry = std::uint32_t(request.previousLink);
    const std::uint32_t exit = std::uint32_t(request.link);
    CrossingHandlePtr crossing;
    LinkIterator link;
    if (!junctionCrossing(
            { request.x, request.y }, request.crossing, request.crossing.level, entry, crossing, link))
        return false;
    request.crossing = crossing->ref();
    std::vector<std::uint32_t> allowed;
    LinkIterator search;
    // The entry link's index is read from `link` here, before the loop below restarts that
    // iterator.
    for (search.restartSearch(*crossing, true, link.index(), mode, nullptr); search.isValid();
         search.next()) {
        const std::uint32_t id = search.segmentId();
        if (id != entry && id != exit)
            allowed.push_back(id);
    }
    const FloatPoint at = crossing->position();
    for (link.restart(*crossing, 0, 0); link.isValid(); link.next()) {
        const std::uint32_t id = link.segmentId();
        if (id == exit) {
            request.outCrossing = link.targetRef();
            continue;
        }
        if (id == entry)
            continue;
        const std::uint32_t f = link.flags();
        JunctionArm arm;
        arm.x = at.x;
        arm.y = at.y;
        arm.link = std::int32_t(id);
        // Gathers single flag bits at new places: bits 3 and 4 go to 0 and 1, so flags of 0x18
        // give 3, and bit 7 goes to 4, so 0x80 gives 16.
        arm.attributes = moveBit(f, 3, 0) | moveBit(f, 4, 1) | moveBit(f, 7, 4) | moveBit(f, 8, 6)
            | moveBit(f, 9, 7) | moveBit(f, 10, 8);
        const bool taken = std::find(allowed.begin(), allowed.end(), id) != allowed.end();
        (taken ? request.armsA : request.armsB).push_back(arm);
    }
    return true;
}

// Describes one street at the level 0 crossing nearest to the point. The output is written only
// after the crossing and the street were found, so it keeps its old content on failure.
bool RoadNetwork::streetInfo(const FloatPoint& point, std::uint32_t segmentId, JunctionArm& out)
{
    CrossingHandlePtr crossing;
    LinkIterator link;
    if (!junctionCrossing(point, LinkRef {}, 0, segmentId, crossing, link))
        return false;
    const std::uint32_t f = link.flags();
    // Flags and index are taken first, because the iterator is restarted on the same link with
    // modes 1 and 2 to compare the direction codes. A link that mode 2 does not offer counts as
    // code 0.
    const int index = link.index();
    link.restart(*crossing, index, 1);
    const std::uint32_t carCode = link.directionCode();
    link.restart(*crossing, index, 2);
    const std::uint32_t otherCode = link.isValid() ? link.directionCode() : 0;
    const FloatPoint at = crossing->position();
    out = {};
    out.x = at.x;
    out.y = at.y;
    out.link = std::int32_t(segmentId);
    // Carries more bits than sideStreets does: 5, 6 and 11 as well, so flags of 0x820 set bits 2
    // and 29. Bit 30 comes from no flag; it says that the two direction codes differ.
    out.attributes = moveBit(f, 3, 0) | moveBit(f, 4, 1) | moveBit(f, 5, 2) | moveBit(f, 6, 3)
        | moveBit(f, 7, 4) | moveBit(f, 8, 6) | moveBit(f, 9, 7) | moveBit(f, 10, 8) | moveBit(f, 11, 29)
        | (carCode != otherCode ? 1U << 30 : 0);
    return true;
}
