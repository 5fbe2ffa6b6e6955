/*
 * Walks a private copy of the advice entries and turns the entry under the cursor into a separate
 * advice object. Moving the cursor copies that entry into m_currentEntry; current() then derives a
 * spoken and a display text from its stored text and hands both, with the entry, to
 * Advice::create. The advice copies the fields and pictogram records, so later cursor moves do not
 * affect it. Allocations of these objects do not throw, and callers must check for an empty
 * pointer.
 */
#include "guidance/advicelist.h"

#include "guidance/advicetext.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

AdviceListPtr AdviceList::create(const AdviceEntryList& entries, const AdvisorTablesPtr& tables)
{
    return zeb::adopt<AdviceListPtr>(
        static_cast<IAdviceList*>(new (std::nothrow) AdviceList(entries, tables)));
}

AdviceList::AdviceList(const AdviceEntryList& entries, AdvisorTablesPtr tables)
    : m_entries(entries)
    , m_tables(std::move(tables))
{
    // With an empty list nothing is read, and m_currentEntry keeps its default values.
    m_hasCurrent = m_entries.get(0, m_currentEntry);
}

AdviceList::AdviceList(
    const AdviceEntryList& entries, std::int32_t index, bool hasCurrent, AdvisorTablesPtr tables)
    : m_entries(entries)
    , m_index(index)
    , m_hasCurrent(hasCurrent)
    , m_tables(std::move(tables))
{
    m_entries.get(index, m_currentEntry);
}

bool AdviceList::next()
{
    // The index moves on even past the end. The read then fails without touching m_currentEntry,
    // so current() goes on giving the last entry that was read.
    ++m_index;
    m_hasCurrent = m_entries.get(m_index, m_currentEntry);
    return m_hasCurrent;
}

AdvicePtr AdviceList::current()
{
    std::u16string sentence = m_currentEntry.adviceText;
    if (m_tables) {
        SpokenAdviceText(m_tables->sentences(), sentence);
    } else {
        static const AdvisorTextMap none;
        SpokenAdviceText(none, sentence);
    }
    std::u16string display = m_currentEntry.adviceText;
    DisplayAdviceText(display);
    return Advice::create(m_currentEntry, std::move(sentence), std::move(display));
}

AdviceListPtr AdviceList::clone()
{
    return zeb::adopt<AdviceListPtr>(
        static_cast<IAdviceList*>(new (std::nothrow) AdviceList(m_entries, m_index, m_hasCurrent, m_tables)));
}

AdvicePtr Advice::create(const AdviceEntry& entry, std::u16string sentence, std::u16string displayText)
{
    // Made first, so that no advice can exist without a pictogram list. The raw pointer stays
    // usable because the counted pointer beside it holds the list.
    auto* list = new (std::nothrow) JunctionPictogramList;
    auto pictograms = zeb::adopt<JunctionPictogramListPtr>(list);
    if (!pictograms)
        return {};
    if (entry.pictograms)
        list->records = entry.pictograms->records;
    auto* advice = new (std::nothrow) Advice;
    if (!advice)
        return {};
    advice->distanceToDestination = entry.distanceToDestination;
    advice->timeToDestination = entry.timeToDestination;
    // Copies the whole array with its terminator, so the entry's field must be at least as large
    // as the advice's.
    std::memcpy(advice->fromStreet, entry.fromStreet, sizeof advice->fromStreet);
    std::memcpy(advice->toStreet, entry.toStreet, sizeof advice->toStreet);
    advice->distanceToManoeuvre = entry.distanceToManoeuvre;
    advice->timeToManoeuvre = entry.timeToManoeuvre;
    advice->manoeuvreCode = entry.manoeuvreCode;
    std::memcpy(advice->elementText, entry.elementText, sizeof advice->elementText);
    std::memcpy(advice->placeName, entry.placeName, sizeof advice->placeName);
    advice->junctionPoint = entry.junctionPoint;
    advice->routePosition = entry.routePosition;
    advice->progressPercent = entry.progressPercent;
    advice->followingManoeuvre = entry.followingManoeuvre;
    advice->rightHandTraffic = entry.rightHandTraffic;
    advice->pictograms = std::move(pictograms);
    advice->link = entry.link;
    advice->nextLink = entry.nextLink;
    advice->sentence = std::move(sentence);
    advice->displayText = std::move(displayText);
    return zeb::adopt<AdvicePtr>(static_cast<IAdvice*>(advice));
}

std::uint32_t Advice::wholeSeconds(float seconds)
{
    // A float beyond the range of the integer type converts to an undefined
    // value, so the ends are decided first.
    if (!std::isfinite(seconds) || seconds <= 0.0F)
        return 0;
    // The limit is 2 to the power 32. The test is made in double, which holds both that limit and
    // every float exactly; below it the fraction is dropped, so 59.9 gives 59.
    if (double(seconds) >= 4294967296.0)
        return std::numeric_limits<std::uint32_t>::max();
    return std::uint32_t(double(seconds));
}

std::uint32_t Advice::getTimeToManoeuvre() { return wholeSeconds(timeToManoeuvre); }
std::uint32_t Advice::getTimeToDestination() { return wholeSeconds(timeToDestination); }
