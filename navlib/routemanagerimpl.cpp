/*
 * Keeps the ordered list of targets, works out progress and totals from it, and moves it to and
 * from route files. Every change of order goes through insertAt, removeTargetAt or the two moves,
 * which drop the calculated routes in the same locked step, because a leg's route depends on the
 * target before it. Progress rests on one idea, the first target not yet reached, found by
 * firstUnreachedLocked. File operations first pass the name through routeFilePath, whose empty
 * result means refusal. Storing works on a copy of the list, while loading empties the list and
 * appends entry by entry.
 */
#include "navlib/routemanagerimpl.h"

#include "foundation/debugtrace.h"
#include "foundation/filefinder.h"
#include "navlib/inavlibcore.h"
#include "navlib/istoredtarget.h"
#include "navlib/itarget.h"
#include "navlib/itargetstorage.h"
#include "platform/files/fileapi.h"
#include "platform/kernel/diagnostics.h"
#include "platform/wintypes.h"
#include "routecalc/calc/routecalcresult.h"

#include <algorithm>
#include <utility>

namespace {

// Widths added around the bounding box on each side, in the unit of the target positions. Without
// them a single target would give a box of no size.
constexpr float kSingleMargin = 0.0006f;
constexpr float kMargin = 0.0008f;

// Folds A to Z only, with no regard to locale. Other letters must match exactly, so "Ä" and "ä"
// count as different.
char16_t asciiLower(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c - u'A' + u'a') : c; }

bool equalsIgnoringAsciiCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool endsWithIgnoringAsciiCase(std::u16string_view text, std::u16string_view tail)
{
    // The length test must come first: with a text shorter than the tail the subtraction would
    // wrap round and substr would throw. "Tour.RTE" ends with ".rte" by this test.
    return text.size() >= tail.size()
        && equalsIgnoringAsciiCase(text.substr(text.size() - tail.size()), tail);
}

// The device names that a file of any extension would open instead of a file.
bool isReservedName(std::u16string_view name)
{
    // Only the part before the first dot matters, so "aux.old.rte" is tested as "aux". Without a
    // dot, find gives npos and the whole name is taken.
    std::u16string_view stem = name.substr(0, name.find(u'.'));
    // Trailing blanks do not hide a device name: "con .rte" is tested as "con".
    while (!stem.empty() && stem.back() == u' ') {
        stem.remove_suffix(1);
    }
    for (std::u16string_view reserved : { u"CON", u"PRN", u"AUX", u"NUL", u"CLOCK$" }) {
        if (equalsIgnoringAsciiCase(stem, reserved)) {
            return true;
        }
    }
    // Exactly one digit makes a port name: "com1.rte" is reserved, while "com10.rte" has a stem of
    // five characters and passes.
    if (stem.size() == 4 && stem[3] >= u'0' && stem[3] <= u'9'
        && (equalsIgnoringAsciiCase(stem.substr(0, 3), u"COM")
            || equalsIgnoringAsciiCase(stem.substr(0, 3), u"LPT"))) {
        return true;
    }
    return false;
}

bool fileExists(const std::u16string& path)
{
    // A folder of that name has valid attributes too and counts as existing. deleteRoute then
    // relies on DeleteFileW, which does not remove folders.
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

RouteManagerImpl::RouteManagerImpl(INavLibCore* core)
    : m_Core(core)
{
    DebugTrace(u"Constructor RouteManagerImpl\n");
}

RouteManagerImpl::~RouteManagerImpl() { DebugTrace(u"Destructor RouteManagerImpl\n"); }

// --- The list ----------------------------------------------------------------------

std::int32_t RouteManagerImpl::getCount()
{
    ScopedLockGuard guard(m_Lock);
    return static_cast<std::int32_t>(m_Targets.size());
}

zeb::IntfPtr<ITarget> RouteManagerImpl::getTarget(std::int32_t index)
{
    // Range test and copy happen under one lock, so the index cannot go stale between them. An
    // index outside the list gives an empty holder.
    ScopedLockGuard guard(m_Lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_Targets.size()) {
        return {};
    }
    return m_Targets[static_cast<std::size_t>(index)];
}

std::int32_t RouteManagerImpl::appendTarget(const zeb::IntfPtr<ITarget>& target)
{
    return insertAt(target, kAppend);
}

std::int32_t RouteManagerImpl::insertTarget(const zeb::IntfPtr<ITarget>& target, std::int32_t index)
{
    // A negative index has to be refused here because -1 is kAppend: passed on, it would add the
    // target at the end instead of failing.
    return index < 0 ? -1 : insertAt(target, index);
}

std::int32_t RouteManagerImpl::insertAt(const zeb::IntfPtr<ITarget>& target, std::int32_t index)
{
    // The clone is made before the lock is taken.
    zeb::IntfPtr<ITarget> holder(target);
    // The holder made above is tested, not the caller's, because it is the one that goes into the
    // list.
    if (holder.isEmpty() || !holder) {
        return -1;
    }
    ScopedLockGuard guard(m_Lock);
    const std::size_t at = index == kAppend ? m_Targets.size() : static_cast<std::size_t>(index);
    // The position just past the end is allowed. With three targets, index 3 appends and returns
    // the new count 4, while index 4 returns -1 and changes nothing.
    if (at > m_Targets.size()) {
        return -1;
    }
    m_Targets.insert(m_Targets.begin() + static_cast<std::ptrdiff_t>(at), std::move(holder));
    // A new neighbour changes where the following leg starts, so no route calculated earlier can
    // be relied on.
    resetAllRoutesLocked();
    return static_cast<std::int32_t>(m_Targets.size());
}

std::int32_t RouteManagerImpl::removeTargetAt(std::int32_t index)
{
    zeb::IntfPtr<ITarget> removed;
    std::int32_t count = -1;
    {
        ScopedLockGuard guard(m_Lock);
        if (index < 0 || static_cast<std::size_t>(index) >= m_Targets.size()) {
            return -1;
        }
        // Moving the holder out first leaves an empty one for erase to destroy, so the target
        // itself outlives the locked block.
        removed = std::move(m_Targets[static_cast<std::size_t>(index)]);
        m_Targets.erase(m_Targets.begin() + index);
        resetAllRoutesLocked();
        count = static_cast<std::int32_t>(m_Targets.size());
    }
    // The target is released outside the lock.
    return count;
}

void RouteManagerImpl::clear()
{
    std::vector<zeb::IntfPtr<ITarget>> released;
    {
        ScopedLockGuard guard(m_Lock);
        // The swap empties the list in one short step. No routes need resetting, as no target is
        // left in the list.
        released.swap(m_Targets);
    }
    // The targets are released outside the lock.
}

bool RouteManagerImpl::moveTargetUp(std::int32_t index)
{
    ScopedLockGuard guard(m_Lock);
    const auto count = static_cast<std::int32_t>(m_Targets.size());
    // The first target has nothing above it. With three targets, only indexes 1 and 2 can move up.
    if (count < 2 || index <= 0 || index > count - 1) {
        return false;
    }
    std::swap(m_Targets[static_cast<std::size_t>(index - 1)], m_Targets[static_cast<std::size_t>(index)]);
    resetAllRoutesLocked();
    return true;
}

bool RouteManagerImpl::moveTargetDown(std::int32_t index)
{
    ScopedLockGuard guard(m_Lock);
    const auto count = static_cast<std::int32_t>(m_Targets.size());
    // The mirror of moveTargetUp: with three targets, only indexes 0 and 1 can move down.
    if (count < 2 || index < 0 || index >= count - 1) {
        return false;
    }
    std::swap(m_Targets[static_cast<std::size_t>(index)], m_Targets[static_cast<std::size_t>(index + 1)]);
    resetAllRoutesLocked();
    return true;
}

// --- Reached marks ------------------------------------------------------------------

std::int32_t RouteManagerImpl::firstUnreachedLocked()
{
    // The caller must hold m_Lock, as the index is good only while the list stands still. An empty
    // list and one with every target reached both give -1.
    for (std::size_t i = 0; i < m_Targets.size(); ++i) {
        if (!m_Targets[i]->isReached()) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

bool RouteManagerImpl::getFirstUnreached(zeb::IntfPtr<ITarget>& out)
{
    ScopedLockGuard guard(m_Lock);
    const std::int32_t first = firstUnreachedLocked();
    if (first < 0) {
        // The caller's holder is emptied on failure, so a target from an earlier call cannot be
        // mistaken for the answer.
        out = zeb::IntfPtr<ITarget>();
        return false;
    }
    out = m_Targets[static_cast<std::size_t>(first)];
    return !out.isEmpty();
}

std::int32_t RouteManagerImpl::getFirstUnreachedIndex()
{
    ScopedLockGuard guard(m_Lock);
    return firstUnreachedLocked();
}

bool RouteManagerImpl::setReachedBefore(std::int32_t index)
{
    ScopedLockGuard guard(m_Lock);
    if (index < 0 || static_cast<std::size_t>(index) >= m_Targets.size()) {
        return false;
    }
    // Marks are set and taken away in one pass: index 2 in a list of four gives reached, reached,
    // open, open. An index equal to the count is refused above, so this call cannot mark the whole
    // list.
    for (std::size_t j = 0; j < m_Targets.size(); ++j) {
        m_Targets[j]->setReached(j < static_cast<std::size_t>(index));
    }
    return true;
}

bool RouteManagerImpl::getTargetAfterFirstUnreached(zeb::IntfPtr<ITarget>& out)
{
    ScopedLockGuard guard(m_Lock);
    const std::int32_t first = firstUnreachedLocked();
    // Only the position counts here, not whether that next target carries a mark. The call fails
    // when the first unreached target is the last one.
    if (first < 0 || static_cast<std::size_t>(first) + 1 >= m_Targets.size()) {
        out = zeb::IntfPtr<ITarget>();
        return false;
    }
    out = m_Targets[static_cast<std::size_t>(first) + 1];
    return !out.isEmpty();
}

void RouteManagerImpl::markFirstUnreachedReached()
{
    // Search and mark share one lock, so two arrivals at the same moment mark two targets rather
    // than the same one twice.
    ScopedLockGuard guard(m_Lock);
    const std::int32_t first = firstUnreachedLocked();
    if (first >= 0) {
        m_Targets[static_cast<std::size_t>(first)]->setReached(true);
    }
}

void RouteManagerImpl::clearReached()
{
    ScopedLockGuard guard(m_Lock);
    for (const auto& target : m_Targets) {
        target->setReached(false);
    }
}

// --- Box and totals -----------------------------------------------------------------

void RouteManagerImpl::getBoundingBox(GeoBox& out)
{
    out = GeoBox {};
    ScopedLockGuard guard(m_Lock);
    std::size_t found = 0;
    for (const auto& target : m_Targets) {
        FloatPoint p {};
        if (!target->getPosition(p)) {
            continue;
        }
        // The first position found replaces the zero box. Taking the minimum and maximum against
        // zeros would stretch the box to the origin.
        if (found == 0) {
            out = GeoBox { p.x, p.y, p.x, p.y };
        } else {
            out.x1 = std::min(out.x1, p.x);
            out.y1 = std::min(out.y1, p.y);
            out.x2 = std::max(out.x2, p.x);
            out.y2 = std::max(out.y2, p.y);
        }
        ++found;
    }
    if (found == 0) {
        return;
    }
    // The choice goes by the length of the list, with or without positions. A lone target at x 10
    // gives a box from 9.9994 to 10.0006.
    const float margin = m_Targets.size() == 1 ? kSingleMargin : kMargin;
    out.x1 -= margin;
    out.y1 -= margin;
    out.x2 += margin;
    out.y2 += margin;
}

std::int32_t RouteManagerImpl::total(bool time)
{
    ScopedLockGuard guard(m_Lock);
    std::int64_t sum = 0;
    for (const auto& target : m_Targets) {
        const std::int32_t value = time ? target->getRouteTime() : target->getRouteDistance();
        // Targets without a calculated leg are passed over, so values -1, 1200 and 800 give 2000.
        if (value > 0) {
            sum += value;
        }
    }
    // The sum is built in 64 bits and capped, so a long list cannot turn negative. A sum of 0
    // becomes -1, which startSimulation reads as having no route.
    return sum == 0 ? -1 : static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
}

std::int32_t RouteManagerImpl::remaining(bool time)
{
    ScopedLockGuard guard(m_Lock);
    const std::int32_t first = firstUnreachedLocked();
    if (first < 0) {
        return 0;
    }
    std::int64_t sum = 0;
    // The leg to the first unreached target is left out, as it is being driven now. With index 1
    // unreached and 500 and 700 behind it, the result is 1200.
    for (std::size_t i = static_cast<std::size_t>(first) + 1; i < m_Targets.size(); ++i) {
        const std::int32_t value = time ? m_Targets[i]->getRouteTime() : m_Targets[i]->getRouteDistance();
        // Unlike total, one unknown leg makes the whole answer -1, so a partial sum is not passed
        // off as the rest of the drive. With every target reached the answer is 0.
        if (value < 1) {
            return -1;
        }
        sum += value;
    }
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, INT32_MAX));
}

std::int32_t RouteManagerImpl::getTotalDistance() { return total(false); }
std::int32_t RouteManagerImpl::getTotalTime() { return total(true); }
std::int32_t RouteManagerImpl::getRemainingDistance() { return remaining(false); }
std::int32_t RouteManagerImpl::getRemainingTime() { return remaining(true); }

std::int32_t RouteManagerImpl::getRemainingCount()
{
    ScopedLockGuard guard(m_Lock);
    std::int32_t unreached = 0;
    for (const auto& target : m_Targets) {
        if (!target->isReached()) {
            ++unreached;
        }
    }
    // The target being driven to is not counted: three unreached ones give 2, one gives 0.
    return unreached > 1 ? unreached - 1 : 0;
}

void RouteManagerImpl::collectRoutes(std::vector<RouteCalcResult>& out)
{
    ScopedLockGuard guard(m_Lock);
    for (const auto& target : m_Targets) {
        if (target->isReached()) {
            continue;
        }
        // The local route starts as kNoRoute, so a target that leaves it untouched is skipped.
        // Results are appended and what the caller's vector already holds stays.
        RouteCalcResult route(RouteCalcResult::kNoRoute);
        target->getRoute(route);
        if (route.status() == RouteCalcResult::kRouteFound) {
            out.push_back(std::move(route));
        }
    }
}

void RouteManagerImpl::resetAllRoutes()
{
    ScopedLockGuard guard(m_Lock);
    resetAllRoutesLocked();
}

void RouteManagerImpl::resetAllRoutesLocked()
{
    // The caller must hold m_Lock, since the loop walks the list itself.
    for (const auto& target : m_Targets) {
        target->resetRoute();
    }
}

// --- Route files -------------------------------------------------------------------

std::u16string RouteManagerImpl::routeFolder(const char16_t* folder)
{
    std::u16string path = folder ? folder : u"";
    // One leading separator is dropped and a trailing one ensured: "\Routes" becomes "Routes\". A
    // null or empty folder becomes "\", which is returned below without a look at the disk.
    if (!path.empty() && path.front() == u'\\') {
        path.erase(0, 1);
    }
    if (path.empty() || path.back() != u'\\') {
        path += u'\\';
    }
    const std::u16string bare = path.substr(0, path.size() - 1);
    if (bare.empty()) {
        return path;
    }
    DWORD attributes = GetFileAttributesW(bare.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        // CreateDirectoryW makes the last level only, so a missing parent folder ends in an empty
        // result. After success the attributes are read again, because the old value still says
        // "not found".
        if (!CreateDirectoryW(bare.c_str(), nullptr)) {
            return {};
        }
        attributes = GetFileAttributesW(bare.c_str());
    }
    // The invalid value has every bit set and would pass the directory test alone, so it is ruled
    // out first. A plain file of that name is refused as well.
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return {};
    }
    return path;
}

bool RouteManagerImpl::isPlainFileName(std::u16string_view name)
{
    if (name.empty() || name == u"." || name == u"..") {
        return false;
    }
    for (char16_t c : name) {
        if (c < 0x20 || c == 0x7F) {
            return false;
        }
        if (std::u16string_view(u"\\/:*?\"<>|").find(c) != std::u16string_view::npos) {
            return false;
        }
    }
    return !isReservedName(name);
}

std::u16string RouteManagerImpl::routeFilePath(const char16_t* folder, const char16_t* fileName)
{
    if (!fileName) {
        return {};
    }
    const std::u16string_view name(fileName);
    // The name is checked before routeFolder runs, because that call may create the folder: a
    // refused name leaves the disk as it was. The length test refuses a bare ".rte".
    if (!isPlainFileName(name) || name.size() <= m_Extension.size()
        || !endsWithIgnoringAsciiCase(name, m_Extension)) {
        return {};
    }
    const std::u16string base = routeFolder(folder);
    if (base.empty() || base.size() + name.size() > static_cast<std::size_t>(MAX_PATH)) {
        return {};
    }
    return base + std::u16string(name);
}

bool RouteManagerImpl::listRoutes(const char16_t* folder, std::vector<std::u16string>& names)
{
    const std::u16string base = routeFolder(folder);
    if (!base.empty()) {
        const std::u16string pattern = u"*" + m_Extension;
        FileFinder finder(base.c_str(), pattern.c_str(), false);
        // The finder already stands on its first match once built, so the loop uses that before
        // calling next.
        for (bool more = finder.isActive(); more; more = finder.next()) {
            if (finder.m_findData.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                continue;
            }
            names.emplace_back(finder.m_findData.cFileName);
        }
    }
    // Names are appended, and the answer tells whether the vector holds anything, including names
    // the caller brought along.
    return !names.empty();
}

bool RouteManagerImpl::storeRoute(const char16_t* folder, const char16_t* name)
{
    if (!name || !m_Core) {
        return false;
    }
    // The caller gives the name without its extension: "Tour" is stored as "Tour.rte". Testing the
    // joined name alone would not do, as ".." would become "...rte" and pass.
    const std::u16string fileName = std::u16string(name) + m_Extension;
    // The name itself must be plain; the extension is ours.
    if (!isPlainFileName(name)) {
        return false;
    }
    const std::u16string path = routeFilePath(folder, fileName.c_str());
    if (path.empty()) {
        return false;
    }
    zeb::IntfPtr<ITargetStorage> storage;
    m_Core->TargetStorageFactory(storage, path.c_str());
    if (!storage) {
        return false;
    }
    std::vector<zeb::IntfPtr<ITarget>> targets;
    {
        ScopedLockGuard guard(m_Lock);
        // The list is copied under the lock, so the slow file work and the message box below do
        // not hold up Routing's marks.
        targets = m_Targets;
    }
    for (const auto& target : targets) {
        if (target.isEmpty()) {
            // A clone could not be made: storing part of the route would lose
            // a target without a word.
            return false;
        }
    }
    for (const auto& target : targets) {
        if (storage->addTarget(target, true) != 1) {
            MessageBoxW(nullptr, u"could not store target!", u"Error", MB_OK | MB_ICONSTOP);
        }
    }
    return storage->save();
}

std::int32_t RouteManagerImpl::loadRoute(
    const char16_t* folder, const char16_t* fileName, zeb::IntfPtr<IStoredTarget>& out)
{
    const std::u16string path = routeFilePath(folder, fileName);
    if (path.empty() || !m_Core) {
        return 0;
    }
    // A refused name returns above and keeps the present route. From here on the old list is gone,
    // even if the load then fails.
    clear();
    zeb::IntfPtr<ITargetStorage> storage;
    m_Core->TargetStorageFactory(storage, path.c_str());
    if (!storage) {
        return 0;
    }
    storage->load();
    std::vector<zeb::IntfPtr<IStoredTarget>> entries;
    storage->getEntries(entries);
    for (const auto& entry : entries) {
        zeb::IntfPtr<ITarget> target;
        m_Core->TargetFactory(target);
        // The tests run left to right, so an entry is resolved only once both it and the target
        // exist, and appended only if it resolved to something. One failure hands that entry to
        // the caller and empties the list, so half a route is never left behind.
        if (!target || !entry || entry->toTarget(target, true, true) == kResolveNothing
            || appendTarget(target) < 0) {
            out = entry;
            clear();
            return 0;
        }
    }
    return getCount();
}

bool RouteManagerImpl::deleteRoute(const char16_t* folder, const char16_t* fileName)
{
    const std::u16string path = routeFilePath(folder, fileName);
    if (path.empty() || !fileExists(path)) {
        return false;
    }
    return DeleteFileW(path.c_str()) != FALSE;
}

bool RouteManagerImpl::renameRoute(const char16_t* folder, const char16_t* oldName, const char16_t* newName)
{
    const std::u16string from = routeFilePath(folder, oldName);
    const std::u16string to = routeFilePath(folder, newName);
    // The comparison is exact, so a change of case alone still goes to MoveFileW. That call fails
    // if another file already has the new name.
    if (from.empty() || to.empty() || from == to || !fileExists(from)) {
        return false;
    }
    return MoveFileW(from.c_str(), to.c_str()) != FALSE;
}
