// Iteration over the links of one crossing, with every field of a link.
//
// An iterator keeps a pointer to the cursor of the crossing handle it was
// made on, which must stay valid meanwhile (the route search holds the
// handle). An unfiltered iterator stands on every link in range; its `next`
// steps to the following link. The search iterator, which yields only the
// links a vehicle may take after entering the crossing, applies the
// manoeuvre rules of the level's records and is made by makeSearchIterator.
//
// The search iterator starts on link 0 (forward) or the last link (backward)
// and steps over the links that are not allowed; it ends on the first link
// that is not valid in the search direction, so a crossing's links must be
// stored with those valid forward first and those valid backward last (the
// level writers order them so). Modes 0 and 1 take the one-way rules from
// word B; mode 0 allows every valid link that is not a forbidden turn.
//
// Transport modes are 0 to 15: 0 and 1 follow the one-way rules of word B;
// 9 and 12 see every link as travelled both ways; the others read the
// vehicle-class lists C and D of the crossing's attribute block.
#pragma once

#include "foundation/refcntptr.h"
#include "roadnet/crossingattributes.h"
#include "roadnet/routerecords.h"

#include <cstdint>

class CrossingHandle;
namespace roadnet {
class RecordCursor;
}

class LinkIterator {
public:
    LinkIterator() = default;

    virtual ~LinkIterator() = default;
    // Metres.
    virtual std::uint32_t length();
    // Road type (26 read as 24) with the extra flag (+ 32) and extra code
    // (64 << (code - 1) for codes 1 to 6) when the network reports them.
    virtual std::uint32_t flags();
    virtual std::uint32_t segmentId();
    virtual std::uint32_t directionCode();
    virtual std::uint32_t classFlags();
    virtual void next();
    // {target page, target offset, -1, level}.
    virtual LinkRef targetRef();
    virtual bool isValid();
    virtual std::uint32_t reverseIndex();
    // The crossing id of the target record, or 0xFFFFFFFF when it cannot be read.
    virtual std::uint32_t targetId();
    // targetId(), and whether the target crossing carries turn rules (a
    // forbidden-turn list, or manoeuvre lists A or B in its attribute block).
    std::uint32_t targetIdWithRules(bool& turnRules);
    // The segment id stands for a chain of segments on this level.
    virtual bool isOptimized();
    virtual void restartSearch(CrossingHandle& crossing, bool forward, std::uint8_t entryLink,
        std::uint32_t mode, PathContext* context);
    virtual void restart(CrossingHandle& crossing, int start, std::uint32_t mode);
    // 0 to 3: the vehicle-class value of list C for this link and mode.
    virtual std::uint32_t classValue();
    virtual bool inChain();
    virtual std::uint32_t indexWord();
    virtual std::uint8_t index();

    std::uint16_t level() const { return m_level; }

    LinkIterator(const LinkIterator&) = delete;
    LinkIterator& operator=(const LinkIterator&) = delete;

protected:
    // The crossing has a record and the current index is one of its links.
    bool inRange() const;

    // The manoeuvre rules of a search iterator, for the current link.
    // The link may be taken: direction code, list A, list C and road type.
    bool allowed();
    // List A names another exit for the entry link.
    bool mandatoryViolated();
    // The turn from link e into link x is forbidden by the turn list or a
    // list B item. Searching backward, an item longer than one turn is handed
    // to the path context as a chain instead.
    bool forbiddenManoeuvre(std::uint32_t e, std::uint32_t x);
    // Searching backward, a chain handed on at an earlier crossing matches
    // the path.
    bool chainViolated();
    // The current turn is forbidden or the link may not be taken.
    bool rejected();
    // Hands the chain of a restricted item to the path context.
    void handChain(const ManoeuvreItem& item, std::uint32_t x);

    roadnet::RecordCursor* m_crossing = nullptr;
    int m_current = 0;
    std::uint16_t m_level = 0;
    std::uint8_t m_entryLink = 31;
    bool m_unfiltered = true;
    bool m_forward = true;
    std::uint32_t m_mode = 0;
    PathContext* m_pathContext = nullptr;
};

using LinkIteratorPtr = zeb::RefCntPtr<LinkIterator, zeb::MTModel>;

// Makes the iterators over a crossing's links.
class ILinkIteratorFactory {
public:
    // Only the links that may be taken after entering by `entryLink` (31:
    // none), forward from link 0 or backward from the last link.
    virtual LinkIteratorPtr makeSearchIterator(CrossingHandle& crossing, bool forward, std::uint8_t entryLink,
        std::uint32_t mode, PathContext* context)
        = 0;
    // Every link, standing on link `start`.
    virtual LinkIteratorPtr makeLinkIterator(CrossingHandle& crossing, int start, std::uint32_t mode) = 0;

protected:
    ~ILinkIteratorFactory() = default;
};
