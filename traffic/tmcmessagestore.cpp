/*
 * Keeps one summary per location-and-event key, turning each message into flat texts, a road class
 * and a number when it is added. The public methods take the store lock and pass the work to
 * private helpers that expect it to be held. Route membership is a separate set of keys, so a
 * summary's stored state counts in the list only while its key is in that set. Changes mark the
 * list dirty, and the next request for it rebuilds and sorts it.
 */
#include "traffic/tmcmessagestore.h"

#include "platform/text/wtext.h"

#include <algorithm>

namespace {

// A text shorter than the prefix compares unequal, while an empty prefix matches every text, so
// classifyRoad tests for empty prefixes before it relies on a match.
bool startsWith(const std::u16string& text, const std::u16string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

const std::map<int, std::pair<std::u16string, std::u16string>>& TmcMessageStore::roadPrefixes()
{
    static const std::map<int, std::pair<std::u16string, std::u16string>> prefixes = {
        { 4, { u"A", u"S" } },
        { 6, { u"A", u"N" } },
        { 12, { u"", u"" } },
        { 16, { u"A", u"N" } },
        { 17, { u"A", u"B" } },
        { 24, { u"A", u"SS" } },
        { 33, { u"A", u"N" } },
        { 43, { u"A", u"N" } },
        { 44, { u"E", u"" } },
        { 45, { u"A", u"" } },
        { 48, { u"M", u"A" } },
    };
    return prefixes;
}

TmcMessageStore::TmcMessageStore() = default;

bool TmcMessageStore::classifyRoad(
    std::uint32_t countryNumber, const std::u16string& road, TmcMessageSummary& s)
{
    const auto& prefixes = roadPrefixes();
    const auto country = prefixes.find(static_cast<int>(countryNumber));
    if (country == prefixes.end() || road.empty()) {
        return false;
    }
    const std::size_t digit = road.find_first_of(u"0123456789");
    // The number is the first run of digits: "A7" gives 7 and "B27a" gives 27. Without a digit the
    // preset number stays, which is -1 in a fresh summary and sorts ahead of numbered roads.
    if (digit != std::u16string::npos) {
        s.roadNumber = static_cast<int>(_wtol(road.c_str() + digit));
    }
    s.roadText = road;
    s.countryNumber = static_cast<int>(countryNumber);
    const auto& [first, second] = country->second;
    const bool digitFirst = digit == 0;
    // With the prefixes "A" and "B" of country 17, "A7" gets class 0, "B27" class 1 and "L100"
    // class 2. Where a prefix is empty, a road that starts with a digit takes that prefix's class
    // instead, the first one winning.
    if (first.empty()) {
        s.roadClass = digitFirst ? 0 : (!second.empty() && startsWith(road, second)) ? 1 : 2;
    } else if (startsWith(road, first)) {
        s.roadClass = 0;
    } else if (second.empty()) {
        s.roadClass = digitFirst ? 1 : 2;
    } else {
        s.roadClass = startsWith(road, second) ? 1 : 2;
    }
    return true;
}

bool TmcMessageStore::listsBefore(const TmcMessageSummary& a, const TmcMessageSummary& b)
{
    if (a.state != b.state) {
        return a.state < b.state;
    }
    if (int c = _wcsicmp(a.countryText.c_str(), b.countryText.c_str())) {
        return c < 0;
    }
    if (a.roadClass != b.roadClass) {
        return a.roadClass < b.roadClass;
    }
    if (a.roadNumber != b.roadNumber) {
        return a.roadNumber < b.roadNumber;
    }
    if (int c = _wcsicmp(a.eventText.c_str(), b.eventText.c_str())) {
        return c < 0;
    }
    // Keys are unique in the store, so this last step leaves no ties and the order is the same
    // after every rebuild.
    return a.key < b.key;
}

TmcMessageSummary TmcMessageStore::summarize(TmcMessage& message)
{
    TmcMessageSummary s;
    s.countryText = message.countryText();
    s.eventText = message.eventText();
    if (classifyRoad(message.countryNumber(), message.roadText(), s)) {
        s.stretchText = message.stretchText();
    }
    s.key = message.locationAndEvent();
    s.isBlocking = message.isBlocking();
    if (const TmcClassNameRecordPtr& record = message.classNameHolder().classNameRecord()) {
        // The summary gets its own copy of the record, not a share in the message's. If memory
        // runs out, classNames stays empty and the rest of the summary is still used.
        auto* copy = new (std::nothrow) TmcClassNameRecord(*record);
        if (copy) {
            s.classNames = zeb::adopt<TmcClassNameRecordPtr>(copy);
        }
    }
    return s;
}

bool TmcMessageStore::add(TmcMessage& message)
{
    const std::uint32_t key = message.locationAndEvent();
    if (m_summaries.count(key) != 0) {
        return false;
    }
    m_summaries.emplace(key, summarize(message));
    m_listDirty = true;
    return true;
}

bool TmcMessageStore::remove(std::uint32_t key)
{
    if (m_summaries.erase(key) == 0) {
        return false;
    }
    m_listDirty = true;
    return true;
}

bool TmcMessageStore::addMessage(TmcMessage& message)
{
    ScopedLockGuard guard(m_lock);
    return add(message);
}

bool TmcMessageStore::removeMessage(const TmcMessage& message)
{
    ScopedLockGuard guard(m_lock);
    return remove(message.locationAndEvent());
}

bool TmcMessageStore::replaceMessage(const TmcMessage& oldMessage, TmcMessage& newMessage)
{
    ScopedLockGuard guard(m_lock);
    // Removal comes first because both messages may have the same key, and add refuses a key that
    // is still present.
    bool changed = remove(oldMessage.locationAndEvent());
    // add stands left of the || so that it runs even when the removal has already set changed.
    changed = add(newMessage) || changed;
    const std::uint32_t oldKey = oldMessage.locationAndEvent();
    if (oldMessage.isBlocking() && newMessage.isBlocking() && m_onRouteKeys.count(oldKey) != 0) {
        m_onRouteKeys.erase(oldKey);
        m_onRouteKeys.insert(newMessage.locationAndEvent());
        m_listDirty = true;
        changed = true;
    }
    return changed;
}

const std::vector<TmcMessageSummary>& TmcMessageStore::getSortedList()
{
    ScopedLockGuard guard(m_lock);
    if (!m_listDirty) {
        return m_sortedList;
    }
    m_sortedList.clear();
    for (const auto& [key, summary] : m_summaries) {
        TmcMessageSummary copy = summary;
        // Only the copy is altered; the summary in the map keeps its stored state.
        if (m_onRouteKeys.count(key) == 0) {
            copy.state = 2;
        }
        m_sortedList.push_back(std::move(copy));
    }
    std::sort(m_sortedList.begin(), m_sortedList.end(), listsBefore);
    m_listDirty = false;
    return m_sortedList;
}

std::optional<TmcMessageSummary> TmcMessageStore::findSummary(std::uint32_t key)
{
    ScopedLockGuard guard(m_lock);
    const auto it = m_summaries.find(key);
    if (it == m_summaries.end()) {
        return std::nullopt;
    }
    return it->second;
}

void TmcMessageStore::markOnRoute(const std::vector<std::uint32_t>& keys, std::vector<TmcOnRouteEntry>& out)
{
    ScopedLockGuard guard(m_lock);
    for (std::uint32_t key : keys) {
        const auto it = m_summaries.find(key);
        if (it == m_summaries.end()) {
            continue;
        }
        TmcMessageSummary& s = it->second;
        // Mode 1 gives 0 to a blocking message and 1 to others, mode 2 gives 1 to both, and any
        // other mode gives 2.
        s.state = m_onRouteMode == 1 ? (s.isBlocking ? 0 : 1) : m_onRouteMode == 2 ? 1 : 2;
        out.push_back({ s, 0 });
    }
    // Keys without a summary are remembered too, and earlier keys stay in the set.
    m_onRouteKeys.insert(keys.begin(), keys.end());
    m_listDirty = true;
}

// The caller holds the store lock.
void TmcMessageStore::setState(std::uint32_t key, int state)
{
    const auto it = m_summaries.find(key);
    if (it != m_summaries.end() && m_onRouteMode == 2) {
        it->second.state = state;
        m_listDirty = true;
    }
}

void TmcMessageStore::setMessageState(std::uint32_t key, int state)
{
    ScopedLockGuard guard(m_lock);
    setState(key, state);
}

void TmcMessageStore::clear()
{
    ScopedLockGuard guard(m_lock);
    for (std::uint32_t key : m_onRouteKeys) {
        setState(key, 2);
    }
    m_onRouteKeys.clear();
}

void TmcMessageStore::setOnRouteMode(int mode)
{
    ScopedLockGuard guard(m_lock);
    // Stored states are not recomputed here; the new mode applies from the next markOnRoute or
    // setMessageState.
    m_onRouteMode = mode;
}

std::size_t TmcMessageStore::size()
{
    ScopedLockGuard guard(m_lock);
    return m_summaries.size();
}
