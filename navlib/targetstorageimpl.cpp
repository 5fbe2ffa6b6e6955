/*
 * Keeps a list of stored targets in memory, oldest at the front, and moves it to and from one text
 * file. New entries pass through append, which enforces the capacity and marks the list modified.
 * Loading fills the list directly and leaves it unmodified, while a successful save clears the
 * mark. The destructor writes a list that is still marked. Readers receive copies of the entries,
 * and no lock is taken here.
 */
#include "navlib/targetstorageimpl.h"

#include "foundation/debugtrace.h"
#include "foundation/refcntptr.h"
#include "navlib/itarget.h"
#include "navlib/storedtarget.h"
#include "platform/files/atomicfile.h"
#include "platform/files/devicepath.h"
#include "platform/files/wstdio.h"
#include "platform/text/codepage.h"

#include <algorithm>
#include <new>
#include <utility>

namespace {

using StoredTargetPtr = zeb::RefCntPtr<StoredTarget, STModel>;

// A line of at most 1022 characters fits the reader's buffer with its line
// end and terminator; a piece that fills the buffer without a line end
// belongs to a longer line.
constexpr int kLineBuffer = 1024;
// fgetws stores at most 1023 characters before the terminator, so a piece of that length without a
// line end was cut off by the buffer.
constexpr std::size_t kFullPiece = kLineBuffer - 1;
// Counted without the line end: load skips a line of 9 characters and parses one of 10.
constexpr std::size_t kShortestLine = 10;

// Takes over the new record, so a caller must not delete it after this call. A null pointer gives
// an empty holder, which callers check before storing it.
zeb::IntfPtr<IStoredTarget> holderOf(StoredTarget* target)
{
    StoredTargetPtr counted = zeb::adopt<StoredTargetPtr>(target);
    if (!counted) {
        return {};
    }
    return zeb::IntfPtr<IStoredTarget>(counted);
}

// Copies field by field, so a field added to the record must be added here too or the copies lose
// it without notice. The object kind is not among these fields; getEntries copies it separately.
void copyStoredFields(const IStoredTarget& from, IStoredTarget& to)
{
    to.m_Name = from.m_Name;
    to.m_Info = from.m_Info;
    to.m_CountryCode = from.m_CountryCode;
    to.m_StateId = from.m_StateId;
    to.m_CityCode = from.m_CityCode;
    to.m_CityName = from.m_CityName;
    to.m_StreetPostalCode = from.m_StreetPostalCode;
    to.m_StreetName = from.m_StreetName;
    to.m_HouseNumberText = from.m_HouseNumberText;
    to.m_CrossingPostalCode = from.m_CrossingPostalCode;
    to.m_CrossingName = from.m_CrossingName;
    to.m_ObjectPostalCode = from.m_ObjectPostalCode;
    to.m_ObjectName = from.m_ObjectName;
    to.m_Longitude = from.m_Longitude;
    to.m_Latitude = from.m_Latitude;
    to.m_StreetGroupName = from.m_StreetGroupName;
}

} // namespace

TargetStorageImpl::TargetStorageImpl(INavLibCore* core, std::u16string path)
    : m_Core(core)
    , m_Path(std::move(path))
{
    DebugTrace(u"Constructor TargetStorageImpl\n");
}

TargetStorageImpl::~TargetStorageImpl()
{
    if (m_Modified) {
        (void)save();
    }
    DebugTrace(u"Destructor TargetStorageImpl\n");
}

void TargetStorageImpl::append(zeb::IntfPtr<IStoredTarget> entry)
{
    m_Entries.push_back(std::move(entry));
    // The newest entry goes in first and the oldest then leaves: at a capacity of 100, the 101st
    // entry pushes out the first. One entry at most is removed per call.
    if (m_Entries.size() > m_Capacity) {
        m_Entries.erase(m_Entries.begin());
    }
    m_Modified = true;
}

// Returns 1 when the target was appended and 0 when there was nothing to store. Otherwise it
// returns the comparison result of the oldest entry that does not differ, and the list stays as it
// was. With force no comparison is made, so duplicates can enter.
std::int32_t TargetStorageImpl::addStoredTarget(const zeb::IntfPtr<IStoredTarget>& target, bool force)
{
    if (!target) {
        return 0;
    }
    if (!force) {
        for (const auto& entry : m_Entries) {
            std::int32_t result = compareStoredWithStored(*entry, *target);
            if (result != kTargetsDiffer) {
                return result;
            }
        }
    }
    // The list keeps a pointer to the caller's own record; no copy is made here, unlike in
    // getEntries.
    zeb::IntfPtr<IStoredTarget> holder(target);
    if (holder.isEmpty()) {
        return 0;
    }
    append(std::move(holder));
    return 1;
}

// Uses the same return values as addStoredTarget, but compares with the live target first, so a
// duplicate is turned away before a record is built for it.
std::int32_t TargetStorageImpl::addTarget(const zeb::IntfPtr<ITarget>& target, bool force)
{
    if (!target) {
        return 0;
    }
    if (!force) {
        for (const auto& entry : m_Entries) {
            std::int32_t result = compareStoredWithTarget(*entry, *target);
            if (result != kTargetsDiffer) {
                return result;
            }
        }
    }
    auto* stored = new (std::nothrow) StoredTarget(m_Core);
    if (!stored) {
        return 0;
    }
    // Until holderOf has taken the record over, it has to be deleted by hand on failure.
    if (!stored->fromTarget(*target)) {
        delete stored;
        return 0;
    }
    zeb::IntfPtr<IStoredTarget> holder = holderOf(stored);
    if (holder.isEmpty()) {
        return 0;
    }
    append(std::move(holder));
    return 1;
}

bool TargetStorageImpl::removeStoredTarget(const zeb::IntfPtr<IStoredTarget>& target)
{
    if (!target) {
        return false;
    }
    // Only the first match, the oldest one, is removed; duplicates added with force need further
    // calls.
    auto found = std::find_if(m_Entries.begin(), m_Entries.end(),
        [&](const zeb::IntfPtr<IStoredTarget>& entry) { return storedTargetsSame(*entry, *target); });
    if (found == m_Entries.end()) {
        return false;
    }
    m_Entries.erase(found);
    m_Modified = true;
    return true;
}

bool TargetStorageImpl::removeTarget(const zeb::IntfPtr<ITarget>& target)
{
    if (!target) {
        return false;
    }
    // Stricter than the check in addTarget: only kTargetsSamePlace counts here, while addTarget
    // turns a target away on any result other than kTargetsDiffer.
    auto found
        = std::find_if(m_Entries.begin(), m_Entries.end(), [&](const zeb::IntfPtr<IStoredTarget>& entry) {
              return compareStoredWithTarget(*entry, *target) == kTargetsSamePlace;
          });
    if (found == m_Entries.end()) {
        return false;
    }
    m_Entries.erase(found);
    m_Modified = true;
    return true;
}

void TargetStorageImpl::getEntries(std::vector<zeb::IntfPtr<IStoredTarget>>& out)
{
    // Copies: a caller that edits what it was given (a renaming popup, a
    // destination view) must not change the list behind its back.
    out.clear();
    out.reserve(m_Entries.size());
    for (const auto& entry : m_Entries) {
        auto* copy = new (std::nothrow) StoredTarget(m_Core);
        if (!copy) {
            // An entry that cannot be copied is left out, so the result can be shorter than the
            // list and its indexes need not match.
            continue;
        }
        copyStoredFields(*entry, *copy);
        // The kind is reached through the concrete type; for another implementation the copy keeps
        // the value it was constructed with.
        if (const auto* stored = dynamic_cast<const StoredTarget*>(entry.get())) {
            copy->m_ObjectKind = stored->m_ObjectKind;
        }
        zeb::IntfPtr<IStoredTarget> holder = holderOf(copy);
        if (!holder.isEmpty()) {
            out.push_back(std::move(holder));
        }
    }
}

bool TargetStorageImpl::save()
{
    std::string host;
    platform::PathStatus status = platform::mapDevicePath(m_Path, host);
    // NotFound is let through so that a list whose file does not exist yet can be saved.
    if (status != platform::PathStatus::Ok && status != platform::PathStatus::NotFound) {
        platform::setLastErrorFromPathStatus(status);
        return false;
    }
    std::u16string text;
    for (const auto& entry : m_Entries) {
        auto* stored = dynamic_cast<StoredTarget*>(entry.get());
        if (stored) {
            stored->writeLine(text);
        } else {
            // Another implementation of the record writes its own line.
            text += entry->formatLine();
            text += u'\n';
        }
    }
    // Text files end their lines with CR LF.
    std::u16string crlf;
    crlf.reserve(text.size() + m_Entries.size());
    for (char16_t c : text) {
        if (c == u'\n') {
            crlf += u'\r';
        }
        crlf += c;
    }
    // An empty result from non-empty text means the conversion failed, and the old file is kept.
    // An empty list gives empty text as well and is written as an empty file.
    std::string bytes = platform::toNarrow(crlf);
    // Characters the code page lacks are written as "?".
    if ((bytes.empty() && !crlf.empty()) || !platform::replaceFileAtomically(host, bytes)) {
        return false;
    }
    // Cleared only once the file has been replaced, so after a failed save the destructor tries
    // again.
    m_Modified = false;
    return true;
}

void TargetStorageImpl::load()
{
    WFILE* file = _wfopen(m_Path.c_str(), u"r");
    if (!file) {
        // When the file cannot be opened, the list and its modified mark stay as they were.
        return;
    }
    m_Entries.clear();
    char16_t buffer[kLineBuffer];
    bool skipping = false; // inside an over-long line
    for (;;) {
        std::fill(std::begin(buffer), std::end(buffer), u'\0');
        if (!fgetws(buffer, kLineBuffer, file)) {
            break;
        }
        std::u16string_view piece(buffer);
        bool complete = !piece.empty() && piece.back() == u'\n';
        // For a line of 1500 characters the first read gives 1023 without a line end and turns
        // skipping on. The second gives the remaining 477 and the line end, which turns skipping
        // off, and is dropped as well. The next line is read normally.
        if (skipping || (!complete && piece.size() >= kFullPiece)) {
            // A line too long for the buffer is dropped whole: a piece of it
            // could read as a target of its own.
            skipping = !complete;
            continue;
        }
        std::size_t length = complete ? piece.size() - 1 : piece.size();
        if (length < kShortestLine) {
            continue;
        }
        auto* stored = new (std::nothrow) StoredTarget(m_Core);
        if (!stored) {
            break;
        }
        // A line that does not parse costs only that entry; reading goes on with the next line.
        if (!stored->parseLine(buffer)) {
            delete stored;
            continue;
        }
        zeb::IntfPtr<IStoredTarget> holder = holderOf(stored);
        if (!holder.isEmpty()) {
            // Bypasses append, so loading neither evicts entries over the capacity nor marks the
            // list modified.
            m_Entries.push_back(std::move(holder));
        }
    }
    fclose(file);
    // Also drops a mark left from before the load, since the entries it stood for were cleared
    // above.
    m_Modified = false;
}

void TargetStorageImpl::clear() { m_Entries.clear(); }

// Nothing is trimmed here; the new limit is first compared on the next append.
void TargetStorageImpl::setCapacity(std::uint32_t capacity) { m_Capacity = capacity; }
