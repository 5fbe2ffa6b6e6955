// The advice objects that the advice generator hands out: a list of advices
// with a cursor (AdviceList, behind IAdviceList) and one advice made from the
// entry under the cursor (Advice, behind IAdvice), with its spoken sentence
// and its display text worked out.
//
// Lifetimes and threads: both are made with count 1 in counted pointers with
// interlocked counts; the last release deletes them through their virtual
// destructors. A list is made on the position thread, and the route server,
// the navigation core and the map display copy, read and release it on their
// own threads, so copies of one list may be released on two threads at once.
// The cursor and the getters of one object are for one thread at a time.
//
// A list keeps its own copy of the entries and the configuration snapshot it
// was made with (guidance/advisorconfig.h): a reload of the configuration
// never changes the sentences of a list already handed out. Texts returned by
// an Advice's getters live as long as the Advice.
#pragma once

#include "foundation/refcntptr.h"
#include "guidance/advicerecords.h"
#include "guidance/advisorconfig.h"

#include <cstdint>
#include <string>

class IAdvice;
using AdvicePtr = zeb::RefCntPtr<IAdvice, zeb::MTModel>;
class IAdviceList;
using AdviceListPtr = zeb::RefCntPtr<IAdviceList, zeb::MTModel>;

class IAdviceCursor {
public:
    virtual ~IAdviceCursor() = default;
    // Moves to the next advice; true when there is one there.
    virtual bool next() = 0;
    // A new advice made from the entry under the cursor (the last one that
    // could be read); empty when memory runs out.
    virtual AdvicePtr current() = 0;
    virtual bool hasCurrent() = 0;
};

class IAdviceList : public IAdviceCursor {
public:
    // A new list over a copy of the entries, at the same cursor position;
    // empty when memory runs out.
    virtual AdviceListPtr clone() = 0;
};

class AdviceList final : public IAdviceList {
public:
    // A new list at the first entry; empty when memory runs out.
    static AdviceListPtr create(const AdviceEntryList& entries, const AdvisorTablesPtr& tables);

    AdviceList(const AdviceEntryList& entries, AdvisorTablesPtr tables);
    AdviceList(const AdviceEntryList& entries, std::int32_t index, bool hasCurrent, AdvisorTablesPtr tables);
    ~AdviceList() override = default;

    bool next() override;
    AdvicePtr current() override;
    bool hasCurrent() override { return m_hasCurrent; }
    AdviceListPtr clone() override;

    // The list's own entries, for tools and tests that read what the getters
    // of an advice do not carry (its kind, manoeuvre name, signpost, exit).
    const AdviceEntryList& entries() const { return m_entries; }

private:
    AdviceEntryList m_entries;
    AdviceEntry m_currentEntry;
    std::int32_t m_index = 0;
    bool m_hasCurrent = false;
    AdvisorTablesPtr m_tables;
};

class IAdvice {
public:
    virtual ~IAdvice() = default;
    virtual const char16_t* getFromStreet() = 0;
    virtual const char16_t* getToStreet() = 0;
    // Metres.
    virtual std::uint32_t getDistanceToManoeuvre() = 0;
    // Whole seconds, truncated; 0 for a negative or non-finite time, the
    // largest value for a time beyond it.
    virtual std::uint32_t getTimeToManoeuvre() = 0;
    // -1: none.
    virtual std::int32_t getManoeuvreCode() = 0;
    virtual std::uint32_t getDistanceToDestination() = 0;
    // As getTimeToManoeuvre.
    virtual std::uint32_t getTimeToDestination() = 0;
    virtual const char16_t* getDisplayText() = 0;
    virtual const char16_t* getSentence() = 0;
    virtual FloatPoint getJunctionPoint() = 0;
    virtual const char16_t* getElementText() = 0;
    virtual const char16_t* getPlaceName() = 0;
    // The cursor at the junction item, shared; empty when the advice has none.
    virtual RouteCursorPtr getRoutePosition() = 0;
    virtual std::int16_t getProgressPercent() = 0;
    virtual std::uint8_t hasFollowingManoeuvre() = 0;
    virtual std::uint8_t isRightHandTraffic() = 0;
    // The advice's own pictogram list, shared, never empty.
    virtual JunctionPictogramListPtr getPictograms() = 0;
};

class Advice final : public IAdvice {
public:
    // A new advice from the entry's fields and the two texts; empty when
    // memory runs out.
    static AdvicePtr create(const AdviceEntry& entry, std::u16string sentence, std::u16string displayText);

    const char16_t* getFromStreet() override { return fromStreet; }
    const char16_t* getToStreet() override { return toStreet; }
    std::uint32_t getDistanceToManoeuvre() override { return distanceToManoeuvre; }
    std::uint32_t getTimeToManoeuvre() override;
    std::int32_t getManoeuvreCode() override { return manoeuvreCode; }
    std::uint32_t getDistanceToDestination() override { return distanceToDestination; }
    std::uint32_t getTimeToDestination() override;
    const char16_t* getDisplayText() override { return displayText.c_str(); }
    const char16_t* getSentence() override { return sentence.c_str(); }
    FloatPoint getJunctionPoint() override { return junctionPoint; }
    const char16_t* getElementText() override { return elementText; }
    const char16_t* getPlaceName() override { return placeName; }
    RouteCursorPtr getRoutePosition() override { return routePosition; }
    std::int16_t getProgressPercent() override { return progressPercent; }
    std::uint8_t hasFollowingManoeuvre() override { return followingManoeuvre; }
    std::uint8_t isRightHandTraffic() override { return rightHandTraffic; }
    JunctionPictogramListPtr getPictograms() override { return pictograms; }

    // Seconds as the time getters give them.
    static std::uint32_t wholeSeconds(float seconds);

private:
    Advice() = default;

    std::uint32_t distanceToDestination = 0;
    float timeToDestination = 0.0F;
    char16_t fromStreet[kAdviceTextUnits] = {};
    char16_t toStreet[kAdviceTextUnits] = {};
    std::uint32_t distanceToManoeuvre = 0;
    float timeToManoeuvre = 0.0F;
    std::int32_t manoeuvreCode = -1;
    char16_t elementText[kAdviceTextUnits] = {};
    char16_t placeName[kAdviceTextUnits] = {};
    FloatPoint junctionPoint { 0.0F, 0.0F };
    RouteCursorPtr routePosition;
    std::int16_t progressPercent = 0;
    std::uint8_t followingManoeuvre = 0;
    std::uint8_t rightHandTraffic = 1;
    JunctionPictogramListPtr pictograms;
    std::int32_t link = 0;
    std::int32_t nextLink = 0;
    std::u16string sentence;
    std::u16string displayText;
};
